// The samples' headers and data: every kind decodes to the frames stored.
#include <gtest/gtest.h>

#include <functional>

#include "formats/formats.h"
#include "itbuild.h"
#include "support/sample_kinds.h"

namespace kelvano {
namespace {

struct Loaded {
  Song song;
  std::vector<SampleFacts> samples;
};

Loaded load(const std::vector<itbuild::SampleSpec>& samples, std::vector<uint8_t>* bytes = nullptr) {
  itbuild::ModuleSpec tune;
  tune.orders = {0};
  tune.patterns = {itbuild::pattern_of(4)};
  tune.samples = samples;
  std::vector<uint8_t> built = itbuild::build_module(tune);
  if (bytes != nullptr) *bytes = built;
  Loaded loaded{load_song(module_from_bytes(built)), {}};
  loaded.samples = loaded.song.samples;
  return loaded;
}

// What the last block of a side keeps when its bits end early: the frames
// before, and 0 for the rest.
std::vector<int> kept(std::vector<int> frames, const itbuild::SampleSpec& sample, const std::vector<int>& decoded) {
  if (sample.short_last_block == 0) return frames;
  for (size_t i = 0; i < frames.size(); ++i)
    if (i >= decoded.size() || decoded[i] != frames[i]) {
      for (size_t k = i; k < frames.size(); ++k) frames[k] = 0;
      break;
    }
  return frames;
}

TEST(Samples, EveryKindDecodesToItsFrames) {
  for (const auto& [name, sample] : testing::sample_kinds()) {
    const Loaded loaded = load({sample});
    ASSERT_EQ(loaded.samples.size(), 1u) << name;
    const SampleFacts& facts = loaded.samples[0];
    EXPECT_EQ(facts.sixteen_bit(), sample.sixteen_bit) << name;
    EXPECT_EQ(facts.stereo(), !sample.right.empty()) << name;
    EXPECT_EQ(facts.c5_speed, sample.c5_speed) << name;
    const SampleSides sides = read_sample_sides(loaded.song, facts, facts.length);
    EXPECT_EQ(sides.left, kept(sample.frames, sample, sides.left)) << name;
    EXPECT_EQ(sides.right, kept(sample.right, sample, sides.right)) << name;
    if (sample.short_last_block > 0) {
      EXPECT_EQ(sides.left.back(), 0) << name;
    }
    // As numbers from -1 to 1, the sides' mean; and no more than asked for.
    const std::vector<float> frames = read_sample_frames(loaded.song, facts, 100);
    ASSERT_EQ(frames.size(), 100u) << name;
    const float scale = sample.sixteen_bit ? 32768.0f : 128.0f;
    const float expected = sample.right.empty() ? sample.frames[50] / scale : (sample.frames[50] + sample.right[50]) / 2.0f / scale;
    EXPECT_FLOAT_EQ(frames[50], expected) << name;
  }
}

// A sample whose data or a compressed block lies outside the file has no
// frames; nothing fails for it.
TEST(Samples, DataOutsideTheFileIsNoData) {
  itbuild::SampleSpec plain;
  plain.frames = testing::test_frames(1000, false, 1);
  itbuild::SampleSpec packed = plain;
  packed.storage = itbuild::SampleStorage::COMPRESSED;
  for (itbuild::SampleSpec sample : {plain, packed}) {
    for (const auto& fault : std::vector<std::function<void(itbuild::SampleSpec&)>>{
             [](itbuild::SampleSpec& s) { s.cut_bytes = 10; },
             [](itbuild::SampleSpec& s) { s.length_override = 100000; },
             [](itbuild::SampleSpec& s) { s.data_offset = 0xFFFFFFF0; }}) {
      itbuild::SampleSpec faulty = sample;
      fault(faulty);
      const Loaded loaded = load({faulty});
      EXPECT_TRUE(read_sample_frames(loaded.song, loaded.samples[0], 1u << 20).empty());
    }
  }
}

// Compressed blocks that hold no frame, for a length of 2^20 frames: the
// decoder gives the length (as silence, as players do), and what is measured
// is only what the file holds, so its work is bounded by the file's bytes.
TEST(Samples, ALengthTheBlocksDoNotHoldIsNotMeasured) {
  itbuild::SampleSpec lying;
  lying.storage = itbuild::SampleStorage::COMPRESSED;
  lying.length_override = 1u << 20;
  lying.empty_blocks = true;
  std::vector<uint8_t> bytes;
  const Loaded loaded = load({lying}, &bytes);
  EXPECT_LT(bytes.size(), 1000u);
  const SampleSides sides = read_sample_sides(loaded.song, loaded.samples[0], 1u << 20);
  EXPECT_EQ(sides.left.size(), 1u << 20);
  EXPECT_EQ(sides.held, 0u);
  EXPECT_TRUE(read_sample_frames(loaded.song, loaded.samples[0], 1u << 20).empty());
}

TEST(Samples, HeadersAndNoteSampleTables) {
  itbuild::SampleSpec looped;
  looped.name = "bass\x1b";
  looped.frames = testing::test_frames(500, false, 1);
  looped.loop = {{100, 400}};
  looped.default_volume = 40;
  looped.c5_speed = 16000;
  itbuild::ModuleSpec tune;
  tune.flags |= 0x04;
  tune.orders = {0};
  tune.patterns = {itbuild::pattern_of(4)};
  tune.samples = {looped, looped};
  tune.instrument_count = 1;
  tune.note_maps = {itbuild::note_map_of(2)};
  tune.note_maps[0][60] = {72, 1};
  const Song song = load_song(module_from_bytes(itbuild::build_module(tune)));
  const std::vector<SampleFacts>& samples = song.samples;
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[0].name, "bass?");
  EXPECT_TRUE(samples[0].loops());
  EXPECT_FALSE(samples[0].sustain_loops());
  EXPECT_EQ(samples[0].loop_begin, 100u);
  EXPECT_EQ(samples[0].loop_end, 400u);
  EXPECT_EQ(samples[0].default_volume, 40);
  EXPECT_EQ(samples[0].c5_speed, 16000u);
  const std::vector<InstrumentFacts>& instruments = song.instruments;
  ASSERT_EQ(instruments.size(), 1u);
  EXPECT_EQ(instruments[0].notes[60].note, 72);
  EXPECT_EQ(instruments[0].notes[60].sample, 1);
  EXPECT_EQ(instruments[0].notes[61].note, 61);
  EXPECT_EQ(instruments[0].notes[61].sample, 2);
}

}  // namespace
}  // namespace kelvano
