// Builds FastTracker 2 modules in memory for tests: the header, the order
// list, packed patterns and instruments with a keymap and delta-coded samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xmbuild {

struct XmCell {
  int row = 0;
  int channel = 0;
  uint8_t note = 0;  // 1 = C-0 .. 96, 97 key off; 0 none
  uint8_t instrument = 0;
  uint8_t volume = 0;  // the volume column's byte
  uint8_t effect = 0;
  uint8_t param = 0;
};

struct XmPattern {
  uint16_t rows = 64;
  std::vector<XmCell> cells;
};

struct XmSample {
  std::string name;
  std::vector<int16_t> frames;
  bool sixteen_bit = false;
  uint8_t volume = 64;
  int8_t finetune = 0;
  int8_t relative_note = 0;
  bool loops = false;
};

struct XmInstrument {
  std::string name;
  std::vector<XmSample> samples;
  std::vector<uint8_t> keymap = std::vector<uint8_t>(96, 0);  // the sample of each note
  uint16_t fadeout = 0;
  // The volume envelope's points (tick, level 0..64; none: off) and sustain point (-1: none).
  std::vector<std::pair<uint16_t, uint16_t>> volume_points{};
  int volume_sustain = -1;
  std::pair<int, int> volume_loop{-1, -1};  // its first and last point (-1: none)
};

struct XmTune {
  std::string title = "Song";
  int channels = 4;
  uint16_t speed = 6, tempo = 125;
  std::vector<uint8_t> orders = {0};
  std::vector<XmPattern> patterns = {{}};
  std::vector<XmInstrument> instruments;
};

std::vector<uint8_t> build_xm(const XmTune& tune);

}  // namespace xmbuild
