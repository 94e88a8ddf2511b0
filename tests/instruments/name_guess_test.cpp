#include <gtest/gtest.h>

#include "instruments/instruments.h"

namespace kelvano {
namespace {

TEST(NameGuess, WordsMatchWholeAndTheLongestWins) {
  struct Case {
    const char* name;
    int drum_key;
    int program;
  };
  const Case cases[] = {
      {"Bass Drum", 36, 0},     {"bassdrum:*", 36, 0},   {"bass:elwood", -1, 34},  {"bass-guitar", -1, 34},
      {"BD01", 36, 0},          {"snare2:alexg", 38, 0}, {"closed hihat", 42, 0},  {"open hi-hat", 46, 0},
      {"Hihat55", 42, 0},       {"cowbell", 56, 0},      {"rack tom", 48, 0},      {"Tom", 45, 0},
      {"custom", -1, 0},        {"atom", -1, 0},         {"high-strings", -1, 49}, {"string-piano", -1, 49},
      {"Synth468", -1, 81},     {"lead synth", -1, 81},  {"chime2:maz", -1, 15},   {"flute:nino", -1, 74},
      {"", -1, 0},              {"pop:maz", -1, 0},      {"squarewave", -1, 0},
  };
  for (const Case& c : cases) {
    const NameGuess guess = guess_from_name(c.name);
    EXPECT_EQ(guess.drum_key, c.drum_key) << c.name;
    EXPECT_EQ(guess.program, c.program) << c.name;
  }
}

}  // namespace
}  // namespace kelvano
