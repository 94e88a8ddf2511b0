/*
 * Checks how [channels] lines turn into a map from 64 tracker channels to 16 MIDI channels, and
 * what is said about lines that don't read as they look. Most tests pass their text through load,
 * which starts from the default map, so a slot that no line touched still shows its default. The
 * file counts channels from 1 and the map from 0, which is why expected values are one lower than
 * the text. The last test reads a real file and compares the two ways of loading it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/config.h"

namespace kelvano {
namespace {

struct Loaded {
  ChannelMap map;
  std::string warnings;
};

// Returns the map and the warnings together; what goes to the console stream is dropped.
Loaded load(const std::string& text) {
  Loaded loaded{default_channel_map(), ""};
  std::ostringstream console, warnings;
  apply_channel_section(loaded.map, config_from_text("kelvano.ini", text), console, warnings);
  loaded.warnings = warnings.str();
  return loaded;
}

TEST(ChannelMap, DefaultIsFourTrackerChannelsPerMidiChannel) {
  const ChannelMap map = load("[channels]\n").map;
  // Integer division makes the groups: channels 0 to 3 give 0, and channel 63 gives 15.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(map.midi_channel[i], i / 4);
}

TEST(ChannelMap, ChannelLinesMoveTrackerChannels) {
  // Tracker channel 3 is set twice and the later line wins. Keys match in either case but must
  // match whole, so "chan" and "channel " (with its space) leave channels 4 and 5 at their
  // defaults.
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
  // The last good entry for tracker channel 1 has i = 49984, the highest multiple of 64 below
  // 50000; its MIDI channel is 1 + 0, stored as 0.
  EXPECT_EQ(loaded.map.midi_channel[0], (49984 % 16));
  EXPECT_TRUE(loaded.warnings.starts_with("kelvano.ini:150002: \"channel=0,1\""));
  const std::string last = "kelvano.ini:200001: \"channel=0,1\": tracker channel must be 1 to 64 and MIDI channel 1 "
                           "to 16; line ignored\n";
  EXPECT_TRUE(loaded.warnings.ends_with(last));
}

// Lines that look like entries but are not, or do not read as they look, are
// reported; what they do stays as it was.
TEST(ChannelMap, LinesThatDoNotReadAsTheyLookAreReported) {
  const std::string spaces = "; no spaces may stand around \"=\" or \",\"";
  const std::string comment = "; a comment must stand on a line of its own, beginning with \";\"";
  const std::string range = "tracker channel must be 1 to 64 and MIDI channel 1 to 16; line ignored";
  struct Case {
    std::string line;
    int tracker;  // 1-based, 0 when the line changes nothing
    int midi;
    std::string warning;
  };
  // "1a" is read digit by digit without a check: 1 * 10 + ('a' - '0') = 10 + 49 = 59, which is in
  // range, so the line applies with a warning. In "channel=1, 2" the space makes the second value
  // negative, so the line is refused.
  const Case cases[] = {
      {"chan=4,5", 0, 0, "not a channel entry; line ignored"},
      {"channel =5,7", 0, 0, "not a channel entry; line ignored" + spaces},
      {"   ", 0, 0, "not a channel entry; line ignored"},
      {"  ; note", 0, 0, "not a channel entry; line ignored" + comment},
      {"channel=5,7", 5, 7, ""},
      {"Channel=007,7", 7, 7, ""},
      {"channel=1a,2", 59, 2, "\"1a\" is not a number and was read as 59; line applied"},
      {"channel=1, 2", 0, 0, range + spaces},
      {"channel=10,2 ;remark", 0, 0, range + comment},
  };
  for (const Case& c : cases) {
    const Loaded loaded = load("[channels]\n" + c.line + "\n");
    EXPECT_EQ(loaded.warnings, c.warning.empty() ? "" : "kelvano.ini:2: \"" + c.line + "\": " + c.warning + "\n");
    // The whole map is compared, so a line that also moved some other channel would fail.
    ChannelMap expected = default_channel_map();
    if (c.tracker > 0) expected.midi_channel[c.tracker - 1] = static_cast<uint8_t>(c.midi - 1);
    EXPECT_EQ(loaded.map.midi_channel, expected.midi_channel) << c.line;
  }
}

// The header search takes "[channels]" anywhere, in a comment too (files may
// rely on it); a header that is not a line of its own is reported.
TEST(ChannelMap, AHeaderInsideALineIsReported) {
  Loaded loaded = load("; [channels] moves\n[channels]\nchannel=64,1\n");
  EXPECT_EQ(loaded.warnings,
            "kelvano.ini:1: \"; [channels] moves\": the [channels] section begins here, inside this line; the lines "
            "under the [channels] header below are not read\n"
            "kelvano.ini:1: \" moves\": not a channel entry; line ignored\n");
  EXPECT_EQ(loaded.map.midi_channel[63], 15);  // not applied
  // With no second header below, the entries that follow do apply, and the warning leaves out the
  // part about unread lines.
  loaded = load("x=[Channels]\nchannel=2,3\n");
  EXPECT_EQ(loaded.warnings, "kelvano.ini:1: \"x=[Channels]\": the [channels] section begins here, inside this line\n");
  EXPECT_EQ(loaded.map.midi_channel[1], 2);
  EXPECT_EQ(load("[channels]\n; [channels] again\n").warnings, "");
}

// From a file: the channel map alone, and the settings' channels, are the same.
TEST(ChannelMap, LoadedFromAFileAsWithTheOtherSettings) {
  const std::string path = (std::filesystem::temp_directory_path() / "kelvano_channel_map_test.ini").string();
  // The temporary stream closes at the end of this statement, so the text is on disk before it is
  // loaded.
  std::ofstream(path) << "[channels]\nchannel=2,16\n[instruments]\ninstrument=1,10,1\n";
  std::ostringstream console, warnings;
  ChannelMap map = default_channel_map();
  load_channel_map(map, console, warnings, path);
  Settings settings;
  load_settings(settings, console, warnings, path);
  std::filesystem::remove(path);
  EXPECT_EQ(map.midi_channel[1], 15);
  EXPECT_EQ(map.midi_channel, settings.channels.midi_channel);
  EXPECT_TRUE(settings.instruments.any);
  EXPECT_EQ(warnings.str(), "");
}

}  // namespace
}  // namespace kelvano
