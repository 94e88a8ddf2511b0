// format=1: a conversion's events staged in memory a moment at a time, then
// sorted out by the track each belongs to and handed to that track's writer,
// so that one pass of the song writes every track of the file.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

#include "convert/conversion.h"

namespace kelvano {

inline constexpr int MAX_OWNERS = 256;  // the first track (0), then instruments or samples 1..255

// One staged event: its song time, where its bytes stand in the staging, and
// the track it goes to.
struct StagedEvent {
  uint64_t at;
  size_t begin;  // of its status byte
  size_t size;   // from its status byte on
  int owner;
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
  std::bitset<MAX_OWNERS> seen;  // the owners that got an event
  // Kept from moment to moment, so that a flush allocates nothing: the
  // moment's events, and the note-on last met of each channel and key.
  std::vector<StagedEvent> events;
  struct NoteOn {
    uint64_t at = 0;
    int owner = 0;
    uint32_t flush = 0;  // the pass that met it; an older one is none
  };
  std::array<std::array<NoteOn, 128>, MIDI_CHANNELS> note_ons{};
  uint32_t flushes = 0;
};

// Sorts the staged events out by `owners`' tags: each goes to its owner's
// track at its song time, every owner met is seen, and the staging is
// emptied. Where a note-off and a note-on of one channel and key stand at one
// tick in two tracks, the note-off goes to the note-on's, so that tracks
// merged by tick cannot reverse them. A tempo goes to the first track, and
// every track writer learns it (a long gap is bridged by the tempo in force).
void flush_split(TrackSplit& split, OwnerTags& owners);

}  // namespace kelvano
