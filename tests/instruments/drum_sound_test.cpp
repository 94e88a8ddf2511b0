// Drums told by their sound, from synthetic samples.
#include <gtest/gtest.h>

#include <cmath>

#include "instruments/drum_sound.h"

namespace kelvano {
namespace {

constexpr double RATE = 44100;

// Noise through a one-pole low-pass (0: none; nearer 1, lower), decaying.
std::vector<float> noise_burst(double seconds, double pole, double decay_seconds) {
  std::vector<float> out(static_cast<size_t>(seconds * RATE));
  // A fixed seed gives the same noise on every run, so the classes below cannot flicker.
  uint32_t state = 99;
  double y = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    // The upper 24 bits of the state, divided by 2^23 and less 1, give noise from -1 to just under
    // 1; the low bits of such a generator repeat too soon to be used.
    y = pole * y + (1 - pole) * (static_cast<double>(state >> 8) / 8388608.0 - 1);
    // Dividing by 1 - pole undoes the filter's input gain, which would otherwise make low noise
    // very faint.
    out[i] = static_cast<float>(y / (1 - pole) * 0.3 * std::exp(-static_cast<double>(i) / (decay_seconds * RATE)));
  }
  return out;
}

// A tone whose pitch falls from `from` Hz towards `to` Hz in tens of milliseconds.
std::vector<float> falling_tone(double from, double to, double seconds) {
  std::vector<float> out(static_cast<size_t>(seconds * RATE));
  double phase = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / RATE;
    // The phase is summed step by step, so the pitch glides without clicks. From 200 to 40 Hz it
    // has fallen to about 99 Hz after 50 ms; equal ends give a steady tone.
    phase += 2 * M_PI * (to + (from - to) * std::exp(-t / 0.05)) / RATE;
    out[i] = static_cast<float>(0.9 * std::sin(phase) * std::exp(-t / 0.25));
  }
  return out;
}

TEST(DrumSound, ClassesOfSyntheticDrums) {
  struct Case {
    const char* name;
    std::vector<float> frames;
    int key;  // -1: no drum
  };
  // Neighbouring cases differ in little: the filter alone parts kick from snare, and length and
  // decay part hi-hat 42 from crash 49.
  const Case cases[] = {
      {"a low burst falling in pitch", falling_tone(200, 40, 0.4), 36},
      {"a mid tone falling", falling_tone(1200, 300, 0.4), 45},
      {"low noise", noise_burst(0.3, 0.998, 0.08), 36},
      {"broadband noise of the middle", noise_burst(0.3, 0.985, 0.08), 38},
      {"high noise, short", noise_burst(0.14, 0, 0.04), 42},
      {"high noise, long", noise_burst(1.4, 0, 0.6), 49},
      {"a steady tone", falling_tone(440, 440, 0.4), -1},
      {"a slow sweep of two seconds", falling_tone(2000, 100, 2.0), -1},
  };
  for (const Case& c : cases) {
    const SampleSound sound = analyse_sound(c.frames, static_cast<uint32_t>(RATE), std::nullopt);
    const std::optional<DrumSound> drum = drum_by_sound(sound);
    EXPECT_EQ(drum ? drum->key : -1, c.key) << c.name << ": centroid " << sound.centroid_hz << " Hz, "
                                            << sound.seconds << " s" << (drum ? ", " + drum->why : "");
  }
}

// Looped, a high noise sounds on: a crash, not a hi-hat.
TEST(DrumSound, ALoopedHighNoiseIsLong) {
  // As short as the hi-hat case above, 6174 frames, but hardly fading, so the loop over the first
  // 6000 repeats at nearly full level.
  const std::vector<float> frames = noise_burst(0.14, 0, 10);
  const SampleSound sound = analyse_sound(frames, static_cast<uint32_t>(RATE), std::pair<uint32_t, uint32_t>{0, 6000});
  ASSERT_TRUE(drum_by_sound(sound));
  EXPECT_EQ(drum_by_sound(sound)->key, 49);
}

}  // namespace
}  // namespace kelvano
