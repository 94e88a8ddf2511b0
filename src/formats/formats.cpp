#include "formats/formats.h"

#include "base/errors.h"
#include "formats/it/it.h"

namespace kelvano {

Song load_song(const ModuleData& module) {
  // The one place where a format is chosen.
  switch (format_of_module(module).value_or(ModuleFormat::IT)) {
    case ModuleFormat::IT:
      return load_it(module);
    default:
      fail_with_error(ERR_NOT_IT);
  }
}

SampleSides read_sample_sides(const ModuleData& module, const Song& song, const SampleFacts& sample, size_t most) {
  switch (song.format) {
    case ModuleFormat::IT:
      return read_it_sample_sides(module, sample, most);
    default:
      return {};
  }
}

std::vector<float> read_sample_frames(const ModuleData& module, const Song& song, const SampleFacts& sample,
                                      size_t most) {
  const SampleSides sides = read_sample_sides(module, song, sample, most);
  const float scale = sample.sixteen_bit() ? 1.0f / 32768 : 1.0f / 128;
  // Only what the file holds is measured: a length its blocks do not hold
  // would be silence made up, and work not bounded by the file.
  std::vector<float> out(std::min(sides.left.size(), sides.held));
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = (sides.right.empty() ? sides.left[i] : (sides.left[i] + sides.right[i]) * 0.5f) * scale;
  return out;
}

}  // namespace kelvano
