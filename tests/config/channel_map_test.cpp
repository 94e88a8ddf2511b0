#include <gtest/gtest.h>

#include <sstream>

#include "config/config.h"

namespace kelvano {
namespace {

struct Loaded {
  ChannelMap map;
  std::string warnings;
};

Loaded load(const std::string& text) {
  Loaded loaded{default_channel_map(), ""};
  std::ostringstream console, warnings;
  apply_channel_section(loaded.map, config_from_text("kelvano.ini", text), console, warnings);
  loaded.warnings = warnings.str();
  return loaded;
}

TEST(ChannelMap, DefaultIsFourTrackerChannelsPerMidiChannel) {
  const ChannelMap map = load("[channels]\n").map;
  for (int i = 0; i < 64; ++i) EXPECT_EQ(map.midi_channel[i], i / 4);
}

TEST(ChannelMap, ChannelLinesMoveTrackerChannels) {
  const ChannelMap map =
      load("[channels]\nchannel=1,10\nCHANNEL=64,1\nchannel=3,5\nchannel=3,6\nchan=4,9\nchannel =5,9\n").map;
  EXPECT_EQ(map.midi_channel[0], 9);
  EXPECT_EQ(map.midi_channel[1], 0);
  EXPECT_EQ(map.midi_channel[63], 0);
  EXPECT_EQ(map.midi_channel[2], 5);
  EXPECT_EQ(map.midi_channel[3], 0);
  EXPECT_EQ(map.midi_channel[4], 1);
}

TEST(ChannelMap, OutOfRangeLinesWarnAndChangeNothing) {
  const Loaded loaded = load("[channels]\n; bad ones\nchannel=0,1\nchannel=65,1\nchannel=5,17\nchannel=5\nchannel=5,16\n");
  EXPECT_EQ(loaded.map.midi_channel[4], 15);
  for (int i = 0; i < 64; ++i)
    if (i != 4) {
      EXPECT_EQ(loaded.map.midi_channel[i], i / 4);
    }
  EXPECT_EQ(loaded.warnings,
            "kelvano.ini:3: \"channel=0,1\": tracker channel must be 1 to 64 and MIDI channel 1 to 16; line ignored\n"
            "kelvano.ini:4: \"channel=65,1\": tracker channel must be 1 to 64 and MIDI channel 1 to 16; line ignored\n"
            "kelvano.ini:5: \"channel=5,17\": tracker channel must be 1 to 64 and MIDI channel 1 to 16; line ignored\n"
            "kelvano.ini:6: \"channel=5\": tracker channel must be 1 to 64 and MIDI channel 1 to 16; line ignored\n");
}

// Many headers before the section and many entries in it: every entry is
// applied and every warning names its own line.
TEST(ChannelMap, LargeFilesAreReadWholeWithTheirLineNumbers) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "[a]\n";
  text += "[channels]\n";
  for (int i = 0; i < 50000; ++i) text += "channel=" + std::to_string(1 + i % 64) + "," + std::to_string(1 + i % 16) + "\n";
  for (int i = 0; i < 50000; ++i) text += "channel=0,1\n";
  const Loaded loaded = load(text + "channel=64,3\n");
  EXPECT_EQ(loaded.map.midi_channel[63], 2);
  EXPECT_EQ(loaded.map.midi_channel[0], (49984 % 16));
  EXPECT_TRUE(loaded.warnings.starts_with("kelvano.ini:150002: \"channel=0,1\""));
  const std::string last = "kelvano.ini:200001: \"channel=0,1\": tracker channel must be 1 to 64 and MIDI channel 1 "
                           "to 16; line ignored\n";
  EXPECT_TRUE(loaded.warnings.ends_with(last));
}

}  // namespace
}  // namespace kelvano
