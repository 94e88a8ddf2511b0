/*
 * Checks how a module's volumes and pans become MIDI controller values, partly by calling the
 * small helpers directly and partly by running setup_channels on a built module. The set-up writes
 * one pan event for each tracker channel and leaves its terms in the MixState, from which the
 * volume functions, together with the note term, work out controller 7. The last test holds the
 * sixteen-channel function to the one-channel function, so the two have to change together.
 */
#include <gtest/gtest.h>

#include "support/conversion_fixture.h"

namespace kelvano {
namespace {

using namespace testing;

// Bit 7 is ignored, the rest is doubled less one, and the result stays within 0 to 127. So 32
// gives 63, 65 gives 129 and is capped at 127, and 160 counts as 32.
TEST(MixState, TwiceLessOneKeepsBytesValid) {
  const std::pair<int, int> cases[] = {{0, 0},     {1, 1},     {32, 63},   {64, 127}, {65, 127}, {100, 127},
                                       {128, 0},   {129, 1},   {160, 63},  {192, 127}, {193, 127}, {255, 127}};
  for (auto [byte, value] : cases) EXPECT_EQ(twice_less_one(static_cast<uint8_t>(byte)), value) << byte;
}

// Full terms give 126, not 127. A term above 127 gives 0 and is not masked, as the rows with 128
// and 255 show.
TEST(MixState, ControllerSevenFromTheThreeTerms) {
  struct Case {
    uint8_t global, channel, note;
    int value;
  };
  const Case cases[] = {{127, 127, 127, 126}, {127, 127, 63, 63}, {127, 127, 255, 0}, {0, 127, 127, 0},
                        {63, 127, 127, 63},   {127, 63, 127, 63}, {127, 255, 255, 0}, {0, 0, 0, 0},
                        {128, 127, 127, 0},   {127, 1, 1, 0}};
  for (const Case& c : cases) {
    MixState mix;
    mix.global_volume_term = c.global;
    mix.channel_volume_term[3] = c.channel;
    mix.note_volume_term[3] = c.note;
    EXPECT_EQ(channel_volume_value(mix, 3), c.value);
  }
}

TEST(MixState, StartsCentredWithNoLastVolume) {
  MixState mix;
  for (int ch = 0; ch < 16; ++ch) {
    EXPECT_EQ(mix.bend_position[ch], 63);
    EXPECT_EQ(mix.last_volume[ch], NO_VOLUME);
  }
  mix.bend_position[2] = 7;
  reset_bend_positions(mix);
  EXPECT_EQ(mix.bend_position[2], 63);
}

// Events come in tracker channel order, four to a MIDI channel, so event 63 is on channel 15.
// Those four share one slot of the MixState, where the last one written stays.
TEST(SetupChannels, PansEveryTrackerChannelAndSetsTerms) {
  itbuild::ModuleSpec tune;
  tune.global_volume = 128;
  tune.channel_pan[0] = 0;
  tune.channel_pan[1] = 64;
  tune.channel_pan[2] = 100;  // surround
  tune.channel_pan[3] = 32 + 128;  // disabled channel flag
  tune.channel_volume[4] = 0;
  ConversionFixture fixture(tune);
  setup_channels(fixture.conversion);
  const std::vector<Event> events = fixture.events();
  ASSERT_EQ(events.size(), 64u);
  EXPECT_EQ(events[0], cc(0, 0, 10, 0));
  EXPECT_EQ(events[1], cc(0, 0, 10, 127));
  EXPECT_EQ(events[2], cc(0, 0, 10, 127));
  EXPECT_EQ(events[3], cc(0, 0, 10, 63));
  EXPECT_EQ(events[63], cc(0, 15, 10, 63));
  EXPECT_EQ(fixture.conversion.mix.pan[0], 63);  // the last of its four tracker channels
  EXPECT_EQ(fixture.conversion.mix.global_volume_term, 127);
  EXPECT_EQ(fixture.conversion.mix.channel_volume_term[1], 127);  // channel 7 set it after channel 4

  // The term is the module volume less one, but 0 stays 0 and a volume above 128 gives 0.
  const std::pair<int, int> globals[] = {{128, 127}, {0, 0}, {200, 0}, {1, 0}, {64, 63}};
  for (auto [module_volume, term] : globals) {
    tune.global_volume = static_cast<uint8_t>(module_volume);
    ConversionFixture other(tune);
    setup_channels(other.conversion);
    EXPECT_EQ(other.conversion.mix.global_volume_term, term) << module_volume;
  }
}

TEST(SetupChannels, FollowsTheChannelMap) {
  ChannelMap map = default_channel_map();
  map.midi_channel.fill(9);
  ConversionFixture fixture(itbuild::ModuleSpec(), map);
  setup_channels(fixture.conversion);
  for (const Event& event : fixture.events()) EXPECT_EQ(event.bytes[0], 0xB9);
}

// All sixteen volumes at once agree with the one-channel formula, terms out of
// their range included.
TEST(MixState, AllChannelVolumesAsOneByOne) {
  for (int global : {0, 1, 63, 64, 126, 127, 128, 200, 255}) {
    for (int channel = 0; channel < 256; ++channel) {
      // Steps of 16 plus the channel number reach each note term from 0 to 255 once, and give
      // every channel its own term, so that mixed-up channels can show.
      for (int first_note = 0; first_note < 256; first_note += 16) {
        MixState mix;
        mix.global_volume_term = static_cast<uint8_t>(global);
        for (int ch = 0; ch < 16; ++ch) {
          mix.channel_volume_term[ch] = static_cast<uint8_t>(channel);
          mix.note_volume_term[ch] = static_cast<uint8_t>(first_note + ch);
        }
        uint8_t values[16];
        all_channel_volume_values(mix, values);
        for (int ch = 0; ch < 16; ++ch)
          ASSERT_EQ(values[ch], channel_volume_value(mix, ch)) << global << " " << channel << " " << first_note + ch;
      }
    }
  }
}

}  // namespace
}  // namespace kelvano
