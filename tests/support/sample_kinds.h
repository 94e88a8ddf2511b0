// Samples of every kind the format stores, for the decoder's tests: 8 and
// 16 bit, signed and unsigned, mono and stereo, plain and both compressed
// forms, one longer than a compressed block and one whose data is cut short.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "itbuild.h"

namespace kelvano::testing {

// A tone with noise and jumps: every width of the compressed form is needed.
inline std::vector<int> test_frames(size_t count, bool sixteen, int seed) {
  std::vector<int> frames(count);
  const double top = sixteen ? 30000 : 120;
  uint32_t noise = static_cast<uint32_t>(seed) * 2654435761u;
  for (size_t i = 0; i < count; ++i) {
    noise = noise * 1664525u + 1013904223u;
    double value = std::sin(static_cast<double>(i) * 0.07 * (1 + seed)) * top * 0.6;
    value += (static_cast<double>(noise >> 20) / 4096.0 - 0.5) * top * (i % 500 < 20 ? 0.8 : 0.05);
    if (i % 777 == 0) value = -value;
    frames[i] = static_cast<int>(std::lround(std::clamp(value, -top, top)));
  }
  return frames;
}

inline std::vector<std::pair<std::string, itbuild::SampleSpec>> sample_kinds() {
  using itbuild::SampleStorage;
  std::vector<std::pair<std::string, itbuild::SampleSpec>> kinds;
  for (bool sixteen : {false, true}) {
    for (auto [storage, name] : std::vector<std::pair<SampleStorage, std::string>>{
             {SampleStorage::SIGNED, "signed"},
             {SampleStorage::UNSIGNED, "unsigned"},
             {SampleStorage::COMPRESSED, "compressed"},
             {SampleStorage::COMPRESSED_215, "compressed_215"}}) {
      for (bool stereo : {false, true}) {
        itbuild::SampleSpec sample;
        sample.sixteen_bit = sixteen;
        sample.storage = storage;
        sample.frames = test_frames(3000, sixteen, 1);
        if (stereo) sample.right = test_frames(3000, sixteen, 2);
        sample.c5_speed = 22050;
        kinds.push_back({(sixteen ? "16_" : "8_") + name + (stereo ? "_stereo" : ""), sample});
      }
    }
    itbuild::SampleSpec longer;
    longer.sixteen_bit = sixteen;
    longer.storage = SampleStorage::COMPRESSED_215;
    longer.frames = test_frames(sixteen ? 0x4000 * 2 + 100 : 0x8000 + 100, sixteen, 3);
    longer.c5_speed = 44100;
    kinds.push_back({(sixteen ? "16_" : "8_") + std::string("several_blocks"), longer});
    itbuild::SampleSpec cut = longer;
    cut.storage = SampleStorage::COMPRESSED;
    // The last block's bits end before its frames do.
    cut.short_last_block = 40;
    kinds.push_back({(sixteen ? "16_" : "8_") + std::string("block_ending_early"), cut});
  }
  return kinds;
}

}  // namespace kelvano::testing
