// Builds ProTracker modules in memory for tests: the header, the order
// list, patterns of 64 rows and 8-bit sample data, as ProTracker writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modbuild {

struct ModCell {
  int row = 0;
  int channel = 0;
  uint16_t period = 0;  // 0: no note
  uint8_t sample = 0;   // 1..31; 0: none
  uint8_t effect = 0;   // 0x0..0xF
  uint8_t param = 0;
};

struct ModSample {
  std::string name;
  std::vector<int8_t> frames;  // an even number of them
  uint8_t volume = 64;
  int finetune = 0;             // -8..7
  uint16_t loop_start = 0;      // in words
  uint16_t loop_length = 1;     // in words; 1: no loop
};

struct ModTune {
  std::string title = "Song";
  std::string tag = "M.K.";  // what stands at offset 1080
  int channels = 4;           // what the tag says
  std::vector<uint8_t> orders = {0};
  std::vector<std::vector<ModCell>> patterns = {{}};
  std::vector<ModSample> samples;  // up to 31
};

std::vector<uint8_t> build_mod(const ModTune& tune);

// ProTracker's period of a note (C-5 = 60 is period 428), finetune 0.
uint16_t period_of(int note);

}  // namespace modbuild
