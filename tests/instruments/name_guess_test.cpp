#include <gtest/gtest.h>

#include "instruments/instruments.h"

namespace kelvano {
namespace {

TEST(NameGuess, WordsMatchWholeAndTheMostWordsThenTheLaterWin) {
  struct Case {
    const char* name;
    int drum_key;
    int program;
  };
  const Case cases[] = {
      {"Bass Drum", 36, 0},     {"bassdrum:*", 36, 0},   {"bass:elwood", -1, 34},  {"bass-guitar", -1, 34},
      {"BD01", 36, 0},          {"snare2:alexg", 38, 0}, {"closed hihat", 42, 0},  {"open hi-hat", 46, 0},
      {"Hihat55", 42, 0},       {"cowbell", 56, 0},      {"rack tom", 48, 0},      {"Tom", 45, 0},
      {"custom", -1, 0},        {"atom", -1, 0},         {"high-strings", -1, 49}, {"string-piano", -1, 1},
      {"Synth468", -1, 81},     {"lead synth", -1, 81},  {"chime2:maz", -1, 15},   {"flute:nino", -1, 74},
      {"", -1, 0},              {"pop:maz", -1, 0},
      // Words written together are read apart where table words cover every letter.
      {"cymbalcrash:*", 49, 0}, {"loudsnare:*", 38, 0},  {"loudersnare", 38, 0},   {"bassguitar:maz", -1, 34},
      {"brasschoir:maz", -1, 62}, {"squarewave:*", -1, 81}, {"clickflute", -1, 74}, {"lowsynthstrings", -1, 49},
      {"fatbass", -1, 34},      {"hardkick", 36, 0},     {"openhat", 46, 0},       {"bottom", -1, 0},
      {"zhumstrings", -1, 0},   {"tomato", -1, 0},       {"hihihiq", -1, 0},
      // Of two matches of as many words, the later names the instrument.
      {"bass-oboe:*", -1, 69},  {"brass-choir", -1, 62}, {"horn bass", -1, 34},
      // Tracker abbreviations.
      {"BD 1", 36, 0},          {"sd-2", 38, 0},         {"hh_closed", 42, 0},     {"hih", 42, 0},
      {"snr", 38, 0},           {"ld saw", -1, 82},      {"gtr", -1, 25},          {"str 2", -1, 49},
      // A word ends where a capital follows a small letter, as names are written.
      {"SynTom", 45, 0},        {"deepSnare", 38, 0},    {"ZapKick", 36, 0},       {"PianoStr", -1, 49},
      {"MyBass", -1, 34},       {"Custom", -1, 0},       {"ATOM", -1, 0},
  };
  for (const Case& c : cases) {
    const NameGuess guess = guess_from_name(c.name);
    EXPECT_EQ(guess.drum_key, c.drum_key) << c.name;
    EXPECT_EQ(guess.program, c.program) << c.name;
  }
}

// "drum" says a drum but not which: its sound says (see the companion's tests).
TEST(NameGuess, ADrumThatSaysNotWhich) {
  for (const char* name : {"drum", "Drums:*", "big drum", "loud-drum"}) {
    const NameGuess guess = guess_from_name(name);
    EXPECT_TRUE(guess.any_drum) << name;
    EXPECT_EQ(guess.drum_key, -1) << name;
  }
  EXPECT_FALSE(guess_from_name("drumstick").any_drum);
  EXPECT_EQ(guess_from_name("snare drum").drum_key, 38);  // the most words win
}

// A name that says only a family leaves the choice within it to the sound.
TEST(NameGuess, AFamilyWordLeavesTheProgramToTheSound) {
  struct Case {
    const char* name;
    int first, last;
  };
  const Case cases[] = {
      {"guitar", 25, 32},  {"Gtr 2", 25, 32},    {"lead synth", 81, 96}, {"bass:elwood", 33, 40},
      {"synth bass", 39, 40}, {"fatbass", 33, 40}, {"high-strings", 49, 52}, {"pad", 89, 96},
      {"chime2:maz", 9, 16}, {"flute:nino", 0, 0}, {"string-piano", 0, 0}, {"ld saw", 0, 0},
      {"brass-choir", 0, 0}, {"snare", 0, 0},     {"pop:maz", 0, 0},
  };
  for (const Case& c : cases) {
    const NameGuess guess = guess_from_name(c.name);
    EXPECT_EQ(guess.family_first, c.first) << c.name;
    EXPECT_EQ(guess.family_last, c.last) << c.name;
    if (c.first > 0) {
      EXPECT_TRUE(guess.program >= c.first && guess.program <= c.last) << c.name;
    }
  }
}

}  // namespace
}  // namespace kelvano
