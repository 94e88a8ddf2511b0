// An independent reader of SoundFont 2 files for the tests and the fuzz
// targets: every chunk and record whole, the terminal records there, every
// reference in range.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelvano::testing {

struct SoundFontZone {
  int low = 0, high = 127;
  int sample = -1;
  int root = -1, coarse = 0, fine = 0, modes = 0;
  // The volume envelope's attack, hold, decay, sustain and release (the
  // format's defaults where the zone sets none), and the attenuation.
  std::array<int, 5> envelope{-12000, -12000, -12000, 0, -12000};
  int attenuation = 0;
  int pan = 0;
};
struct SoundFontSample {
  std::string name;
  uint32_t start = 0, end = 0, loop_start = 0, loop_end = 0, rate = 0;
  uint32_t link = 0, type = 1;  // 1 mono, 2 a stereo sample's right side, 4 its left
};
struct SoundFontSummary {
  std::vector<std::pair<int, int>> presets;                 // (bank, program)
  std::vector<std::vector<SoundFontZone>> instruments;      // each one's zones
  std::vector<SoundFontSample> samples;
  std::vector<int16_t> points;
};

// "" for a whole, consistent file (filling `summary`), else what is wrong.
std::string soundfont_problem(std::span<const uint8_t> bytes, SoundFontSummary* summary = nullptr);

}  // namespace kelvano::testing
