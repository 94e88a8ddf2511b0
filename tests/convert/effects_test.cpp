/*
 * Runs single effect commands through the conversion and checks both the MIDI events written and
 * the mix state left behind. The fixture wraps each command in its own batch at time 0, so a test
 * reads as a list of effects followed by the expected events. State carries over between effects
 * in a test, so their order matters. The slide arithmetic is also checked alone, without a track.
 */
#include <gtest/gtest.h>

#include "support/conversion_fixture.h"

namespace kelvano {
namespace {

using namespace testing;

struct EffectFixture : ::testing::Test {
  ConversionFixture f;
  MixState& mix = f.conversion.mix;
  void SetUp() override {
    mix.global_volume_term = 127;
    mix.channel_volume_term.fill(127);
    mix.note_volume_term.fill(127);
    mix.current_tempo = 125;
  }
  void effect(int command, int value, int note = NO_NOTE, int midi = 0) {
    const Cell cell{.note = static_cast<uint8_t>(note), .effect = static_cast<uint8_t>(command),
                    .value = static_cast<uint8_t>(value)};
    EventBatch batch = begin_batch(f.track, 0, MAX_CELL_EVENTS);
    convert_effect(f.conversion, cell, midi, batch);
    end_batch(batch);
  }
};

// 0xFF fits both fine forms and goes up, so that rule comes first. Fine steps are tenths rounded
// down: 0xAF adds 1, 0x9F nothing.
TEST(NibbleSlide, RulesInOrderAndClamped) {
  const std::tuple<int, int, int> cases[] = {
      {60, 0x50, 65}, {60, 0x05, 55}, {60, 0xAF, 61}, {60, 0x9F, 60}, {60, 0xFA, 59}, {60, 0x0F, 60},
      {60, 0xF0, 60}, {60, 0xFF, 61}, {60, 0x00, 60}, {60, 0x35, 60}, {3, 0x05, 0},   {125, 0x90, 127}};
  for (auto [term, value, result] : cases) EXPECT_EQ(nibble_slide(term, value), result) << std::hex << value;
}

TEST_F(EffectFixture, CommandsThatWriteNothing) {
  // T is played by its ticks, elsewhere.
  for (int command : {0, 1, 2, 3, 7, 9, 10, 11, 12, 15, 17, 18, 19, 20, 21, 25, 27, 100, 255}) effect(command, 0x55);
  EXPECT_TRUE(f.events().empty()) << describe(f.events());
}

TEST_F(EffectFixture, VolumeCommandsWriteControllerSevenEveryTime) {
  effect(4, 0x05);  // D: note term 122
  effect(13, 0x20);  // M20: channel term 63
  effect(13, 0x40);  // M40: full
  effect(14, 0x35);  // N: no change, still written
  effect(22, 0x80);  // V80: full global volume
  EXPECT_EQ(mix.global_volume_term, 127);
  effect(23, 0x0F);
  const std::vector<Event> events = f.events();
  // Four single volumes, then sixteen each for V and W. Stopping here on a wrong count keeps the
  // indexing below in bounds.
  ASSERT_EQ(events.size(), 4u + 32u) << describe(events);
  EXPECT_EQ(events[0], cc(0, 0, 7, 122));
  EXPECT_EQ(events[1], cc(0, 0, 7, 58));
  EXPECT_EQ(events[2], cc(0, 0, 7, 122));
  EXPECT_EQ(events[3], cc(0, 0, 7, 122));
  EXPECT_EQ(events[4], cc(0, 0, 7, 122));
  EXPECT_EQ(events[5], cc(0, 1, 7, 126));
  // W's block starts at 4 + 16 = 20; its 0x0F moves nothing, yet all sixteen are written.
  EXPECT_EQ(events[20], cc(0, 0, 7, 122));
  effect(22, 0x00);
  EXPECT_EQ(mix.global_volume_term, 0);
}

TEST_F(EffectFixture, PanCommands) {
  // X is halved: 0x80 gives 64, 0xFF gives 127.
  effect(24, 0x00);
  effect(24, 0x80);
  effect(24, 0xFF);
  effect(16, 0x20);  // slide right by 2 from 127: stays 127
  effect(16, 0x0F);
  EXPECT_EQ(f.events(), (std::vector<Event>{cc(0, 0, 10, 0), cc(0, 0, 10, 64), cc(0, 0, 10, 127), cc(0, 0, 10, 127),
                                            cc(0, 0, 10, 127)}))
      << describe(f.events());
}

TEST_F(EffectFixture, ControllersOneAndSeventyFour) {
  effect(8, 0x00);
  effect(8, 0x90);
  // Unlike X, Z is not halved: 0x40 stays 0x40, and larger values stop at 127.
  effect(26, 0x40, NO_NOTE, 3);
  effect(26, 0xFF);
  EXPECT_EQ(f.events(), (std::vector<Event>{cc(0, 0, 1, 0), cc(0, 0, 1, 127), cc(0, 3, 74, 0x40), cc(0, 0, 74, 127)}));
}

TEST_F(EffectFixture, PitchSlidesStayWithinTheirRange) {
  struct Case {
    int command, value, from, to;
  };
  // Bends stay within 1 to 126. A low nibble of F moves by a tenth of the whole value: 0x3F is 63,
  // so 6 down from 63 is 57.
  const Case cases[] = {{5, 0x01, 63, 62}, {5, 0x3E, 62, 1},  {5, 0x3F, 63, 57}, {5, 0xFF, 63, 38}, {5, 0x40, 63, 1},
                        {5, 0xF1, 63, 1},  {6, 0x40, 63, 126}, {6, 0xC8, 63, 126}, {6, 0x05, 10, 15}};
  for (const Case& c : cases) {
    mix.bend_position[0] = static_cast<uint8_t>(c.from);
    // A fresh track leaves only this case's bend to compare.
    f.track = TrackWriter{};
    write_file_prologue(f.track);
    effect(c.command, c.value);
    EXPECT_EQ(mix.bend_position[0], c.to) << c.command << " " << std::hex << c.value;
    EXPECT_EQ(f.events(), (std::vector<Event>{bend(0, 0, c.to)}));
  }
}

TEST_F(EffectFixture, PitchSlideWithANoteRecentresEveryChannelFirst) {
  mix.bend_position.fill(10);
  effect(6, 0x02, 60, 4);
  // 63 + 2, not 10 + 2; the other channels are recentred in the state without an event.
  EXPECT_EQ(mix.bend_position[4], 65);
  EXPECT_EQ(mix.bend_position[0], 63);
  EXPECT_EQ(f.events(), (std::vector<Event>{bend(0, 4, 65)}));
}

}  // namespace
}  // namespace kelvano
