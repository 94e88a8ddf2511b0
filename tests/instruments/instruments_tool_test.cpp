#include <gtest/gtest.h>

#include <sstream>

#include "config/config.h"
#include "instruments/instruments.h"
#include "itbuild.h"

namespace kelvano {
namespace {

ModuleSuggestions suggestions_for(const itbuild::ModuleSpec& tune) {
  ModuleData module = module_from_bytes(itbuild::build_module(tune));
  ModuleInfo info;
  read_module_header(module, info);
  return suggest_instruments(module, info);
}

// Instruments 1..n named by the cells of one row each; instrument 2 is never played.
itbuild::ModuleSpec named_instruments(std::vector<std::string> names) {
  itbuild::ModuleSpec tune;
  tune.flags |= 0x04;  // instruments
  tune.orders = {0};
  tune.instrument_count = static_cast<uint16_t>(names.size());
  tune.instrument_names = std::move(names);
  std::vector<std::pair<int, itbuild::CellSpec>> cells;
  for (int i = 1; i <= tune.instrument_count; ++i)
    if (i != 2) cells.push_back({i, {.channel = 0, .note = 60, .instrument = i}});
  tune.patterns = {itbuild::pattern_of(static_cast<uint16_t>(tune.instrument_count + 1), cells)};
  return tune;
}

TEST(InstrumentsTool, DrumsGoToChannelTenAndMelodicInstrumentsShareTheRestInTurn) {
  std::vector<std::string> names = {"Kick", "unused lead", "mystery", "Snare [x]\r\n"};
  for (int i = 0; i < 15; ++i) names.push_back("lead " + std::to_string(i));
  itbuild::ModuleSpec tune = named_instruments(names);
  tune.instrument_programs = {255, 255, 39};
  const ModuleSuggestions s = suggestions_for(tune);
  ASSERT_EQ(s.instruments.size(), 18u);
  EXPECT_EQ(s.instruments[0].instrument, 1);
  EXPECT_EQ(s.instruments[0].midi_channel, 10);
  EXPECT_EQ(s.instruments[0].key, 36);
  // Its stored program, where the name says nothing.
  EXPECT_EQ(s.instruments[1].instrument, 3);
  EXPECT_EQ(s.instruments[1].midi_channel, 1);
  EXPECT_EQ(s.instruments[1].program, 40);
  EXPECT_EQ(s.instruments[2].name, "Snare x");
  EXPECT_EQ(s.instruments[2].key, 38);
  std::vector<int> channels;
  for (size_t i = 3; i < s.instruments.size(); ++i) {
    channels.push_back(s.instruments[i].midi_channel);
    EXPECT_EQ(s.instruments[i].program, 81);
  }
  EXPECT_EQ(channels, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 1}));
}

TEST(InstrumentsTool, TheSectionReadsBackAsTheSuggestedMap) {
  itbuild::ModuleSpec tune = named_instruments({"bass drum", "x", "bass"});
  tune.orders = {0, 255, 0};
  const std::string text = instrument_section_text(suggestions_for(tune));
  // It begins with a line end, so that appended to a file without one its header begins a line.
  EXPECT_EQ(text,
            "\n[instruments]\n"
            "; Made by kelvano-instruments: put it in kelvano.ini in place of any instruments section there\n"
            "; (the first one counts). instrument=<instrument>,<MIDI channel>,<program>[,<key>]\n"
            "; transpose=<instrument>,<semitones> moves its notes to the pitch its sample sounds at\n"
            "; instrument 1: bass drum\ninstrument=1,10,1,36\n"
            "; instrument 3: bass\ninstrument=3,1,34\n"
            "; The module's songs; subsong=<n> under a song header chooses one:\n"
            "; song 1: order entry 0, 4 rows\n"
            "; song 2: order entry 2, 4 rows\n"
            "[sound]\n"
            "; How kelvano plays the notes: a pitch bend left by a slide returns to the middle before the next note\n"
            "bends=return\n");
  InstrumentMap map;
  std::ostringstream console, warnings;
  apply_instrument_section(map, config_from_text("kelvano.ini", "[channels]\n" + text), "", console, warnings);
  EXPECT_EQ(warnings.str(), "");
  EXPECT_TRUE(map.entries[1].listed && map.entries[3].listed);
  EXPECT_EQ(map.entries[3].program, 33);
}

TEST(InstrumentsTool, AModuleOfSamplesNamesItsSamples) {
  itbuild::ModuleSpec tune;
  tune.orders = {};
  tune.sample_count = 2;
  tune.sample_names = {"ride", "piano"};
  tune.patterns = {itbuild::pattern_of(2, {{0, {.channel = 3, .note = 50, .instrument = 2}}})};
  const ModuleSuggestions s = suggestions_for(tune);
  EXPECT_TRUE(s.samples);
  ASSERT_EQ(s.instruments.size(), 1u);
  EXPECT_EQ(s.instruments[0].name, "piano");
  const std::string text = instrument_section_text(s);
  EXPECT_NE(text.find("; sample 2: piano\ninstrument=2,1,1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("; song 1: pattern 0 alone, 2 rows\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace kelvano

namespace kelvano {
namespace {

// A name goes into a text file that a terminal shows: it stops at its NUL,
// and control characters, C1 code points and broken UTF-8 in it are "?".
TEST(InstrumentsTool, NamesCannotSteerATerminal) {
  const ModuleSuggestions s =
      suggestions_for(named_instruments({std::string("bass\x1b]52;c;eA==\x07\xc2\x9b\xff") + std::string("\0hidden", 7)}));
  ASSERT_EQ(s.instruments.size(), 1u);
  const std::string text = instrument_section_text(s);
  // (The "]" is left out: a comment must not end a section header.)
  EXPECT_NE(text.find("; instrument 1: bass?52;c;eA==????\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("hidden"), std::string::npos) << text;
}

}  // namespace
}  // namespace kelvano
