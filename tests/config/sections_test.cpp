#include <gtest/gtest.h>

#include <sstream>

#include "config/config.h"

namespace kelvano {
namespace {

struct Read {
  Settings settings;
  std::string warnings;
};

Read read(const std::string& text) {
  Read read;
  std::ostringstream console, warnings;
  const IniFile file = config_from_text("kelvano.ini", text);
  apply_instrument_section(read.settings.instruments, file, console, warnings);
  read.settings.song = read_song_section(file, console, warnings);
  read.warnings = warnings.str();
  return read;
}

TEST(LineHeader, IsFoundOnlyAtTheStartOfALineAndNeverThrows) {
  struct Case {
    const char* text;
    bool found;
  };
  const Case cases[] = {
      {"[channels]\n[instruments]\n", true},
      {"[INSTRUMENTS]\n", true},
      {"; [instruments]\n", false},
      {"channel=1,2 [instruments]\n", false},
      {" [instruments]\n", false},
      {"[instrument]\n", false},
      {"", false},
      // An unclosed "[" before it stops the search, as it stops the [channels] one.
      {"[chan\n[instruments]\n", false},
      {"; a [note\n[instruments]\n", false},
      {"[instruments]\n[chan\n", true},
      {"x[y]\n[instruments]", true},
  };
  for (const Case& c : cases) {
    const auto found = ini_find_line_header("instruments", config_from_text("kelvano.ini", c.text));
    EXPECT_EQ(found.has_value(), c.found) << c.text;
  }
  const IniFile file = config_from_text("kelvano.ini", "; [instruments]\n[instruments]\n");
  EXPECT_EQ(ini_find_line_header("instruments", file), std::optional<size_t>(29));
}

TEST(InstrumentSection, EntriesListInstrumentsAndLaterLinesReplaceEarlierOnes) {
  const Read r = read("[channels]\n[Instruments]\n; drums\ninstrument=1,10,1,36\nINSTRUMENT=2,2,34\n"
                      "instrument=5,3,49\ninstrument=5,4,50\ninstrument=255,16,128,127\n[song]\n");
  const auto& e = r.settings.instruments.entries;
  EXPECT_TRUE(r.settings.instruments.any);
  EXPECT_EQ(r.warnings, "");
  EXPECT_TRUE(e[1].listed);
  EXPECT_EQ(e[1].midi_channel, 9);
  EXPECT_EQ(e[1].program, 0);
  EXPECT_EQ(e[1].key, 36);
  EXPECT_EQ(e[2].midi_channel, 1);
  EXPECT_EQ(e[2].program, 33);
  EXPECT_EQ(e[2].key, -1);
  EXPECT_EQ(e[5].midi_channel, 3);
  EXPECT_EQ(e[5].program, 49);
  EXPECT_EQ(e[255].key, 127);
  for (int i : {0, 3, 4, 6, 254}) EXPECT_FALSE(e[i].listed) << i;
}

TEST(InstrumentSection, BadLinesWarnWithTheirLineAndChangeNothing) {
  const Read r = read("[instruments]\ninstrument=0,1,1\ninstrument=256,1,1\ninstrument=1,17,1\ninstrument=1,0,1\n"
                      "instrument=1,1,0\ninstrument=1,1,129\ninstrument=1,1,1,128\ninstrument=1,1\nsample=1,1,1\n"
                      "instrument = 1,1,1\ninstrument=3,x,1\n");
  const std::string range =
      "instrument must be 1 to 255, MIDI channel 1 to 16, program 1 to 128 and key 0 to 127; line ignored";
  EXPECT_EQ(r.warnings,
            "kelvano.ini:2: \"instrument=0,1,1\": " + range + "\n"
            "kelvano.ini:3: \"instrument=256,1,1\": " + range + "\n"
            "kelvano.ini:4: \"instrument=1,17,1\": " + range + "\n"
            "kelvano.ini:5: \"instrument=1,0,1\": " + range + "\n"
            "kelvano.ini:6: \"instrument=1,1,0\": " + range + "\n"
            "kelvano.ini:7: \"instrument=1,1,129\": " + range + "\n"
            "kelvano.ini:8: \"instrument=1,1,1,128\": " + range + "\n"
            "kelvano.ini:9: \"instrument=1,1\": " + range + "\n"
            "kelvano.ini:10: \"sample=1,1,1\": not an instrument entry; line ignored\n"
            "kelvano.ini:11: \"instrument = 1,1,1\": not an instrument entry; line ignored; no spaces may stand "
            "around \"=\" or \",\"\n"
            "kelvano.ini:12: \"instrument=3,x,1\": " + range + "\n");
  EXPECT_FALSE(r.settings.instruments.any);
}

TEST(InstrumentSection, AbsentOrEmptyListsNothing) {
  for (const char* text : {"[channels]\n", "[instruments]\n", "[instruments]\n; nothing yet\n", "; [instruments]\ninstrument=1,1,1\n",
                           "[x\n[instruments]\ninstrument=1,1,1\n"}) {
    const Read r = read(text);
    EXPECT_FALSE(r.settings.instruments.any) << text;
    EXPECT_EQ(r.warnings, "") << text;
  }
}

TEST(SongSection, TheLastSubsongLineChoosesAndBadOnesWarn) {
  const Read chosen = read("[song]\nsubsong=3\nSubSong=2\n");
  EXPECT_EQ(chosen.settings.song.number, std::optional<int>(2));
  EXPECT_EQ(chosen.settings.song.where, "kelvano.ini:3: \"SubSong=2\"");
  EXPECT_EQ(chosen.warnings, "");

  const Read bad = read("[song]\nsong=2\nsubsong=two\nsubsong=0\n");
  EXPECT_EQ(bad.warnings,
            "kelvano.ini:2: \"song=2\": not a song entry; line ignored\n"
            "kelvano.ini:3: \"subsong=two\": \"two\" is not a song number; line ignored\n");
  // Out of range only the module can tell: the conversion warns of it.
  EXPECT_EQ(bad.settings.song.number, std::optional<int>(0));

  EXPECT_FALSE(read("[channels]\n; [song]\nsubsong=2\n").settings.song.number);
}

}  // namespace
}  // namespace kelvano
