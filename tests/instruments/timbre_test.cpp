#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "instruments/program_sounds.h"
#include "instruments/timbre.h"

namespace kelvano {
namespace {

constexpr uint32_t RATE = 22050;
constexpr double C5_HZ = 261.6256;

// One period of a wave, -1..1, at phase 0..1.
using Wave = double (*)(double);
double sine(double phase) { return std::sin(2 * std::numbers::pi * phase); }
double square(double phase) { return phase < 0.5 ? 0.8 : -0.8; }
double saw(double phase) { return 1.6 * phase - 0.8; }
// 2 s of a bell's C-5: partials at 2.6 and 5.4 times the fundamental, off its harmonics.
std::vector<float> bell() {
  std::vector<float> frames(2 * RATE);
  for (size_t i = 0; i < frames.size(); ++i) {
    const double w = 2 * std::numbers::pi * C5_HZ * static_cast<double>(i) / RATE;
    frames[i] = static_cast<float>(0.4 * std::sin(w) + 0.3 * std::sin(2.6 * w) + 0.3 * std::sin(5.4 * w));
  }
  return frames;
}

// `seconds` of a C-5 of `wave`, its loudness shaped by `level(t)`.
std::vector<float> tone(Wave wave, double seconds, double (*level)(double)) {
  std::vector<float> frames(static_cast<size_t>(seconds * RATE));
  for (size_t i = 0; i < frames.size(); ++i) {
    const double t = static_cast<double>(i) / RATE;
    frames[i] = static_cast<float>(level(t) * wave(std::fmod(t * C5_HZ, 1.0)));
  }
  return frames;
}
double steady(double) { return 1; }
double plucked(double t) { return std::exp(-t * 8); }
double swelling(double t) { return std::min(1.0, t / 0.5); }

TEST(Timbre, TellsHowANoteStartsFallsAndWhereItsHarmonicsLie) {
  const Timbre held = measure_timbre(tone(sine, 2, steady), RATE, 60);
  const Timbre pluck = measure_timbre(tone(sine, 2, plucked), RATE, 60);
  const Timbre swell = measure_timbre(tone(sine, 2, swelling), RATE, 60);
  const Timbre squared = measure_timbre(tone(square, 2, steady), RATE, 60);
  const Timbre sawn = measure_timbre(tone(saw, 2, steady), RATE, 60);

  EXPECT_LE(held.attack, 0.02);
  EXPECT_GT(held.levels[2], -1);
  EXPECT_LT(held.bands[1], -40);  // a sine has no second harmonic
  EXPECT_LE(pluck.attack, 0.02);
  EXPECT_NEAR(pluck.levels[0], -17.4, 1.5);  // 8 nepers a second
  EXPECT_EQ(pluck.levels[2], TIMBRE_FLOOR_DB);
  EXPECT_NEAR(swell.attack, 0.36, 0.03);  // within 3 dB of the end of a linear rise of 0.5 s
  EXPECT_GT(squared.odd_even, 20);        // a square has odd harmonics only
  EXPECT_NEAR(sawn.odd_even, 0, 4);
  EXPECT_GT(sawn.brightness, held.brightness + 0.5);
  EXPECT_GT(sawn.bands[4], squared.bands[4]);
  EXPECT_EQ(held.release, TIMBRE_FLOOR_DB);  // nothing said of its end
  EXPECT_LT(held.inharmonic, -30);
  EXPECT_LT(sawn.inharmonic, -25);
  EXPECT_GT(measure_timbre(bell(), RATE, 60).inharmonic, -3);
}

TEST(Timbre, AReleasedNoteRingsOnOrStops) {
  std::vector<float> rings = tone(sine, 3, steady), stops = rings;
  std::fill(stops.begin() + RATE * 2, stops.end(), 0.0f);
  EXPECT_NEAR(measure_timbre(rings, RATE, 60, RATE * 2).release, 0, 0.5);
  EXPECT_EQ(measure_timbre(stops, RATE, 60, RATE * 2).release, TIMBRE_FLOOR_DB);
}

TEST(Timbre, AHeldNotePlaysTheLoopOnAndFollowsTheEnvelope) {
  const std::vector<float> frames = {0.1f, 0.2f, 0.3f, 0.4f};
  const std::vector<float> looped = held_note(frames, 10, std::pair<uint32_t, uint32_t>{2, 4}, nullptr, 0);
  ASSERT_EQ(looped.size(), 20u);
  EXPECT_EQ(std::vector<float>(looped.begin(), looped.begin() + 7),
            (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.3f, 0.4f, 0.3f}));
  const std::vector<float> once = held_note(frames, 10, std::nullopt, nullptr, 0);
  EXPECT_EQ(once[3], 0.4f);
  EXPECT_EQ(once[4], 0.0f);
  // Falls from full to half in 4 ticks, then holds there: its sustain point.
  VolumeEnvelope envelope;
  envelope.points = {{0, 64}, {4, 32}, {8, 0}};
  envelope.sustain_point = 1;
  const std::vector<float> shaped = held_note(std::vector<float>(20, 1.0f), 10, std::nullopt, &envelope, 0.1);
  EXPECT_FLOAT_EQ(shaped[0], 1.0f);
  EXPECT_FLOAT_EQ(shaped[2], 0.75f);
  EXPECT_FLOAT_EQ(shaped[4], 0.5f);
  EXPECT_FLOAT_EQ(shaped[19], 0.5f);
}

// The table's notes are their own nearest, and a choice among all leaves
// out what plays no tune and what the register chooses.
TEST(ProgramSounds, NearestByTraitsAndOnlyAmongTuneInstruments) {
  EXPECT_EQ(nearest_program(program_sound(25), 25, 32), 25);
  EXPECT_EQ(nearest_program(program_sound(74)), 74);
  EXPECT_EQ(program_words(25), "a nylon guitar");
  for (int program : {34, 44, 59, 87, 100, 116, 128}) {
    const int nearest = nearest_program(program_sound(program));
    EXPECT_NE(nearest, program) << program;
    EXPECT_FALSE(nearest >= 33 && nearest <= 40) << program;
    EXPECT_FALSE((nearest >= 97 && nearest <= 104) || nearest >= 113) << program;
  }
}

}  // namespace
}  // namespace kelvano
