// format=1: a conversion's events staged in memory a moment at a time, then
// sorted out by the track each belongs to, so that one pass of the song
// writes one track of the file.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "convert/conversion.h"

namespace kelvano {

inline constexpr int NO_TRACK_WRITTEN = -1;
inline constexpr int MAX_OWNERS = 256;  // the first track (0), then instruments or samples 1..255

struct TrackSplit {
  TrackSplit(TrackWriter& file_track, int wanted_owner) : out(file_track), wanted(wanted_owner) {}
  TrackWriter& out;  // the file, at the track this pass writes
  int wanted;        // whose events go to `out`; NO_TRACK_WRITTEN: none, owners are only seen
  TrackWriter staging;  // in memory: what the conversion wrote since the last flush
  uint64_t staged_from = 0;  // the song time that the first staged delta counts from
  int carried_owner = 0;     // the owner in force where the staging begins
  // The owner of each key's last note-on, and of each channel's: a note-off
  // belongs to the note it ends, V and W's volumes to the channel's instrument.
  std::array<std::array<uint8_t, 128>, MIDI_CHANNELS> note_owner{};
  std::array<uint8_t, MIDI_CHANNELS> channel_owner{};
  std::bitset<MAX_OWNERS> seen;  // the owners that got an event
};

// Sorts the staged events out by `owners`' tags: those of `wanted` go to
// `out` at their song times, every owner met is seen, and the staging is
// emptied. Where a note-off and a note-on of one channel and key stand at one
// tick in two tracks, the note-off goes to the note-on's, so that tracks
// merged by tick cannot reverse them.
void flush_split(TrackSplit& split, OwnerTags& owners);

}  // namespace kelvano
