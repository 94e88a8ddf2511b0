#include "formats/formats.h"

#include <algorithm>

#include "base/errors.h"
#include "formats/it/it.h"

namespace kelvano {

Song load_song(ModuleData module) {
  // The one place where a format is chosen.
  switch (format_of_module(module).value_or(ModuleFormat::IT)) {
    case ModuleFormat::IT:
      return load_it(std::move(module));
    default:
      fail_with_error(ERR_NOT_IT);
  }
}

void hold_patterns(Song& song) {
  for (SongPattern& pattern : song.patterns) {
    if (!pattern.stored || pattern.held) continue;
    pattern.held.emplace(pattern.length);
    read_at(song.source, pattern.at, *pattern.held);
  }
}

void read_pattern(const Song& song, int number, std::vector<uint8_t>& out) {
  const SongPattern& pattern = pattern_of(song, number);
  if (pattern.held) {
    out.assign(pattern.held->begin(), pattern.held->end());
    return;
  }
  out.resize(pattern.stored ? pattern.length : 0);
  read_at(song.source, pattern.at, out);
}

size_t decode_pattern(const Song& song, std::span<const uint8_t> packed, uint16_t rows, DecodedPattern& out) {
  switch (song.format) {
    case ModuleFormat::IT:
      return unpack_it_pattern(packed, rows, out);
    default:
      out.cell_count = out.row_count = 0;
      return 0;
  }
}

bool pattern_is_empty(const Song& song, int number) {
  std::vector<uint8_t> packed;
  read_pattern(song, number, packed);
  return std::all_of(packed.begin(), packed.end(), [](uint8_t b) { return b == 0; });
}

SampleSides read_sample_sides(const Song& song, const SampleFacts& sample, size_t most) {
  switch (song.format) {
    case ModuleFormat::IT:
      return read_it_sample_sides(song.source, sample, most);
    default:
      return {};
  }
}

std::vector<float> read_sample_frames(const Song& song, const SampleFacts& sample, size_t most) {
  const SampleSides sides = read_sample_sides(song, sample, most);
  const float scale = sample.sixteen_bit() ? 1.0f / 32768 : 1.0f / 128;
  // Only what the file holds is measured: a length its blocks do not hold
  // would be silence made up, and work not bounded by the file.
  std::vector<float> out(std::min(sides.left.size(), sides.held));
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = (sides.right.empty() ? sides.left[i] : (sides.left[i] + sides.right[i]) * 0.5f) * scale;
  return out;
}

}  // namespace kelvano
