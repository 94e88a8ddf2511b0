// The sample decoder against libopenmpt, an independent player: a module
// playing a sample as stored (each kind, compressed forms too) and one playing
// the frames kelvano decodes from it, stored plainly, render the same.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>

#include "formats/formats.h"
#include "itbuild.h"
#include "module/module.h"
#include "support/sample_kinds.h"

namespace kelvano::testing {
namespace {

std::vector<uint8_t> playing(const itbuild::SampleSpec& sample) {
  itbuild::ModuleSpec tune;
  tune.orders = {0};
  tune.patterns = {itbuild::pattern_of(16, {{0, {.channel = 0, .note = 60, .instrument = 1, .volume = 64}}})};
  tune.samples = {sample};
  return itbuild::build_module(tune);
}

// As floats: integer output is dithered, a little noise on every run.
std::vector<float> rendered(const std::vector<uint8_t>& bytes) {
  openmpt::module player(bytes);
  std::vector<float> sound(2 * 44100);
  player.read_interleaved_stereo(44100, sound.size() / 2, sound.data());
  return sound;
}

TEST(SampleDecoder, RendersAsLibopenmptDecodesIt) {
  for (const auto& [name, sample] : sample_kinds()) {
    const std::vector<uint8_t> stored = playing(sample);
    const Song song = load_song(module_from_bytes(stored));
    const SampleFacts facts = song.samples.at(0);
    const SampleSides sides = read_sample_sides(song, facts, facts.length);
    itbuild::SampleSpec plain = sample;
    plain.storage = itbuild::SampleStorage::SIGNED;
    plain.short_last_block = 0;
    plain.frames = sides.left;
    plain.right = sides.right;
    const std::vector<float> sound = rendered(stored);
    EXPECT_EQ(rendered(playing(plain)), sound) << name;
    EXPECT_NE(std::count(sound.begin(), sound.end(), 0.0f), static_cast<long>(sound.size())) << name << ": silent";
  }
}

}  // namespace
}  // namespace kelvano::testing
