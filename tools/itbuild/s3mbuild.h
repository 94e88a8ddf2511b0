// Builds Scream Tracker 3 modules in memory for tests: the header, the
// order list, channel settings, 8-bit samples and packed patterns of 64 rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace s3mbuild {

struct S3mCell {
  int row = 0;
  int channel = 0;
  int note = -1;        // the stored byte (octave << 4 | semitone, 254 a cut); -1 none
  int instrument = 0;
  int volume = -1;      // -1: none
  int command = 0;      // 1 = A .. 26 = Z; 0 none
  int info = 0;
};

struct S3mSample {
  std::string name;
  std::vector<int8_t> frames;
  uint8_t volume = 64;
  uint32_t c2_speed = 8363;
  bool loops = false;
};

struct S3mTune {
  std::string title = "Song";
  uint8_t speed = 6, tempo = 125, global_volume = 64;
  bool stereo = true;
  std::vector<uint8_t> channel_settings = {0, 8, 1, 9};  // 255 for the others
  std::optional<std::vector<uint8_t>> pans;             // stored pans, where given
  std::vector<uint8_t> orders = {0};
  std::vector<std::vector<S3mCell>> patterns = {{}};
  std::vector<S3mSample> samples;
  bool signed_samples = false;
  int extra_length = 0;  // added to each pattern's stored length (files that misstate it)
};

std::vector<uint8_t> build_s3m(const S3mTune& tune);

}  // namespace s3mbuild
