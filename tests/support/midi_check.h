// A strict reader of the MIDI files kelvano writes: what a player needs to
// read them without guessing.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace kelvano::testing {

struct MidiSummary {
  uint64_t events = 0;
  uint64_t note_ons = 0;
  std::array<uint64_t, 16> note_ons_by_channel{};
  uint64_t program_changes = 0;
  uint64_t end_time = 0;  // song time of the end of track, in ticks
};

// "" when `bytes` is a file of format 0 with one track, or of format 1, at
// a metrical division (ticks a quarter note), its track chunks filling it to the last byte, every
// event well formed (a status byte of its own, no data byte of 0x80 or more,
// nothing past its track), and exactly one end of track at each track's end.
// Otherwise what is wrong. The summary counts every track; its end time is
// the latest track end's.
std::string midi_file_problem(std::span<const uint8_t> bytes, MidiSummary* summary = nullptr);

}  // namespace kelvano::testing
