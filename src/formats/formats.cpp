#include "formats/formats.h"

#include <algorithm>

#include "base/errors.h"
#include "formats/it/it.h"
#include "formats/mod/mod.h"
#include "formats/pcm.h"
#include "formats/s3m/s3m.h"
#include "formats/xm/xm.h"

namespace kelvano {

namespace {

// What each format that kelvano loads does: the one place where a format is chosen.
struct FormatSteps {
  ModuleFormat format;
  Song (*load)(ModuleData module);
  size_t (*decode)(const Song& song, std::span<const uint8_t> packed, uint16_t rows, DecodedPattern& out);
  SampleSides (*sample_sides)(const ModuleData& module, const SampleFacts& sample, size_t most);
};

constexpr FormatSteps FORMATS[] = {
    {ModuleFormat::IT, load_it, decode_it_pattern, read_it_sample_sides},
    {ModuleFormat::MOD, load_mod, decode_mod_pattern, read_plain_sample},
    {ModuleFormat::S3M, load_s3m, decode_s3m_pattern, read_plain_sample},
    {ModuleFormat::XM, load_xm, decode_xm_pattern, read_xm_sample_sides},
};

const FormatSteps* steps_of(ModuleFormat format) {
  for (const FormatSteps& steps : FORMATS)
    if (steps.format == format) return &steps;
  return nullptr;
}

}  // namespace

bool loads_format(ModuleFormat format) { return steps_of(format) != nullptr; }

Song load_song(ModuleData module) {
  // A module in no format kelvano knows is tried as Impulse Tracker's, whose error names it.
  const FormatSteps* steps = steps_of(format_of_module(module).value_or(ModuleFormat::IT));
  if (steps == nullptr) fail_with_error(ERR_NOT_IT);
  return steps->load(std::move(module));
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
  // A song is only ever loaded by a format of the table.
  return steps_of(song.format)->decode(song, packed, rows, out);
}

bool pattern_is_empty(const Song& song, int number) {
  std::vector<uint8_t> packed;
  read_pattern(song, number, packed);
  return std::all_of(packed.begin(), packed.end(), [](uint8_t b) { return b == 0; });
}

SampleSides read_sample_sides(const Song& song, const SampleFacts& sample, size_t most) {
  return steps_of(song.format)->sample_sides(song.source, sample, most);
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
