/*
 * Turns uncompressed sample data into signed ints, one vector per side, once the whole sample is
 * known to lie inside the module.
 */
#include "formats/pcm.h"

#include <algorithm>

namespace kelvano {

namespace {

int as_signed(uint32_t value, int width) {
  const uint32_t sign = uint32_t{1} << (width - 1);
  // The sign bit counts negative: at width 8, 0xFF gives 127 - 128 = -1 and 0x80 gives 0 - 128 =
  // -128.
  return static_cast<int>(value & (sign - 1)) - static_cast<int>(value & sign);
}

// The frames of one side, from `offset`.
void read_side(const ModuleData& module, uint64_t offset, const SampleFacts& sample, std::span<int> out) {
  const size_t width = sample.sixteen_bit() ? 2 : 1;
  std::vector<uint8_t> bytes(out.size() * width);
  read_at(module, offset, bytes);
  const bool is_signed = (sample.conversion & SIGNED_DATA) != 0;
  for (size_t i = 0; i < out.size(); ++i) {
    int frame = width == 2 ? bytes[2 * i] | bytes[2 * i + 1] << 8 : bytes[i];
    // Unsigned data rests at mid-range, so an 8-bit 200 becomes 72 and 0 becomes -128, which
    // as_signed then leaves unchanged.
    if (!is_signed) frame -= width == 2 ? 32768 : 128;
    out[i] = as_signed(static_cast<uint32_t>(frame), width == 2 ? 16 : 8);
  }
}

}  // namespace

bool plain_sample_in_file(const ModuleData& module, const SampleFacts& sample) {
  const uint64_t sides = sample.stereo() ? 2 : 1;
  return sample.data_at + sides * uint64_t{sample.length} * (sample.sixteen_bit() ? 2 : 1) <= module.size;
}

SampleSides read_plain_sample(const ModuleData& module, const SampleFacts& sample, size_t most) {
  if (!sample.has_data() || !plain_sample_in_file(module, sample)) return {};
  const size_t frames = std::min<size_t>(sample.length, most);
  SampleSides out{std::vector<int>(frames), std::vector<int>(sample.stereo() ? frames : 0), frames};
  read_side(module, sample.data_at, sample, out.left);
  // The right side starts after the left's full stored length, even where `most` keeps fewer
  // frames of it.
  const uint64_t side_bytes = uint64_t{sample.length} * (sample.sixteen_bit() ? 2 : 1);
  if (sample.stereo()) read_side(module, sample.data_at + side_bytes, sample, out.right);
  return out;
}

}  // namespace kelvano
