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

// "" when `bytes` is a format-0 file of one track at 120 ticks per quarter,
// with a track length of the file size less 22, every event well formed (a
// status byte of its own, no data byte of 0x80 or more, nothing past the
// track), and exactly one end of track, at the end. Otherwise what is wrong.
std::string midi_file_problem(std::span<const uint8_t> bytes, MidiSummary* summary = nullptr);

}  // namespace kelvano::testing
