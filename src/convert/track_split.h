// format=1: a conversion's events staged in memory a moment at a time, then
// sorted out by the track each belongs to and handed to that track's writer,
// so that one pass of the song writes every track of the file.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

#include "convert/conversion.h"

namespace kelvano {

inline constexpr int MAX_OWNERS = 256;  // the first track (0), then instruments or samples 1..255

// What a MIDI channel plays with: its bank, program, volume (controller 7)
// and pan (controller 10); -1 for what nothing has set yet.
struct ChannelSetup {
  int16_t bank = -1;
  int16_t program = -1;
  int16_t volume = -1;
  int16_t pan = -1;
};

// repeats=drop: what is in force, per track (all one where the file has one
// track): each channel's controllers and program (-1: none yet), and the
// tempo; the MIDI channels that play a note anywhere in the song.
struct RepeatFilter {
  bool on = false;
  bool one_track = false;
  std::bitset<MIDI_CHANNELS> note_channels;
  std::vector<std::vector<int16_t>> in_force = std::vector<std::vector<int16_t>>(MAX_OWNERS);
  uint32_t tempo_micros = 0;  // 0: none yet
};

struct TrackSplit {
  // Each owner's track writer; nullptr: its events are only seen.
  std::array<TrackWriter*, MAX_OWNERS> tracks{};
  TrackWriter staging;  // in memory: what the conversion wrote since the last flush
  uint64_t staged_from = 0;  // the song time that the first staged delta counts from
  int carried_owner = 0;     // the owner in force where the staging begins
  // The owner of each key's last note-on, and of each channel's: a note-off
  // belongs to the note it ends, V and W's volumes to the channel's instrument.
  std::array<std::array<uint8_t, 128>, MIDI_CHANNELS> note_owner{};
  std::array<uint8_t, MIDI_CHANNELS> channel_owner{};
  std::array<std::array<uint64_t, 128>, MIDI_CHANNELS> note_start{};
  // Each channel's set-up as the file has it so far, and as each track has
  // been given it: a track lacking its channel's program where it plays a
  // note (or, at its first note there, its volume and pan) is given them.
  std::array<ChannelSetup, MIDI_CHANNELS> in_force{};
  std::vector<std::array<ChannelSetup, MIDI_CHANNELS>> given =
      std::vector<std::array<ChannelSetup, MIDI_CHANNELS>>(MAX_OWNERS);
  std::vector<std::bitset<MIDI_CHANNELS>> played = std::vector<std::bitset<MIDI_CHANNELS>>(MAX_OWNERS);
  std::array<bool, MAX_OWNERS> seen{};  // the owners that got an event
  // The last tempo met, which a track learns as it is written to (a long gap
  // is bridged by the tempo in force), and every track at the song's end.
  uint32_t tempo_micros = TrackWriter{}.last_tempo_micros;
  // A tick's events gathered by owner, each as its track takes it (after a
  // delta of 0), written once the tick is over: kept from tick to tick, so
  // that nothing is allocated then.
  struct Gathered {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t used = 0;
    uint32_t room = 0;  // the bytes' size
    bool holes = false;
    bool changes = false;  // a control or program change, or a meta event: repeats=drop may leave it out
  };
  std::array<Gathered, MAX_OWNERS> gathered{};
  std::array<uint8_t, MAX_OWNERS> owners_met{};  // the owners of the tick's events, as met
  size_t owners_met_count = 0;
  uint64_t ticks = 1;  // the ticks written so far, and one: the tables below tell stale entries by it
  // An event gathered (its delta and bytes) written elsewhere or not at all:
  // a note-off moved a tick earlier, a volume or pan given that the track
  // sets itself, a tempo that a later one at its tick replaces.
  struct Hole {
    uint32_t offset;
    uint32_t size;
    uint8_t owner;
    bool moved;
  };
  std::vector<Hole> holes;
  // The note-offs of the tick waiting for a note-on of their channel and key
  // (which moves those of other tracks), chained from each key's last one.
  struct WaitingOff {
    uint64_t note_start;
    uint32_t offset;
    uint32_t next;  // 1 + the index of the one before; 0: none
    uint8_t size;   // with its delta
    uint8_t owner;
  };
  std::vector<WaitingOff> waiting_offs;  // the first `waiting_count` of them
  uint32_t waiting_count = 0;
  struct OffChain {
    uint64_t tick = 0;
    uint32_t last = 0;  // 1 + the index of the last one waiting; 0: none
  };
  std::array<std::array<OffChain, 128>, MIDI_CHANNELS> off_chains{};
  // The volumes and pans given before the tick's notes, until a later event
  // of the track sets the controller itself.
  struct Given {
    uint32_t offset;
    uint8_t owner;
    uint8_t status;
    uint8_t controller;
  };
  std::vector<Given> gives;
  struct TempoGathered {
    uint32_t offset = 0;
    uint32_t size = 0;  // 0: none at this tick
  };
  TempoGathered tempo_gathered;  // repeats=drop: the tick's last tempo so far
  // False where every owner's events go to one track (a file of one track,
  // its repeats dropped): nothing is moved or given then.
  bool whole_tracks = true;
  // Where set, each moment is set aside here as staged (its start, its tags,
  // its bytes) until flush_set_aside: with repeats=drop, which channels play
  // a note is known only once the song has played.
  TrackWriter* set_aside = nullptr;
  RepeatFilter repeats;
  BeatGrid beat;  // the grid the passes play on
};

// Sorts the staged events out by `owners`' tags: each goes to its owner's
// track at its song time, every owner met is seen, and the staging is
// emptied. A note-off stays in its note's track; where the next note-on of
// its channel and key at its tick stands in another track, it comes a tick
// earlier (not for a note a tick long or less), so that no merge of the
// tracks by tick can end the new note. Before a track's note-on stands what
// a reader of that track alone needs: its channel's bank and program where
// the track has not been given them (or another track's changed them since),
// and at its first note on the channel, the channel's volume and pan (unless
// the track sets them itself later at that tick). A tempo
// goes to the first track, and every track writer learns it (a long gap is
// bridged by the tempo in force). Where `split.set_aside` is set, the moment
// is set aside instead, its tags with it.
void flush_split(TrackSplit& split, OwnerTags& owners);

// The moments set aside, sorted out in the order they were staged, as
// flush_split would have sorted them out then, with the rules the split has
// now (repeats=drop: the channels that play a note in the whole song).
void flush_set_aside(TrackSplit& split);

// Once every moment is sorted out: each track learns the last tempo, which
// bridges a long gap before its end.
void hand_last_tempo_on(TrackSplit& split);

}  // namespace kelvano
