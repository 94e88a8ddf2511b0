// The pitch a sample sounds at C-5, measured from synthetic samples.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "instruments/sample_sound.h"

namespace kelvano {
namespace {

std::vector<float> wave(size_t frames, const std::function<double(double)>& at) {
  std::vector<float> out(frames);
  for (size_t i = 0; i < frames; ++i) out[i] = static_cast<float>(at(static_cast<double>(i)));
  return out;
}

double key_of_period(double period_frames, double rate) { return 69 + 12 * std::log2(rate / period_frames / 440); }

std::vector<float> noise(size_t frames, double decay_frames) {
  uint32_t state = 12345;
  return wave(frames, [&](double i) {
    state = state * 1664525u + 1013904223u;
    return (static_cast<double>(state >> 8) / 8388608.0 - 1) * 0.8 * std::exp(-i / decay_frames);
  });
}

// A sine of `period` frames whose pitch swings a quarter tone either way, five times a second.
std::vector<float> vibrato(size_t frames, double period, double rate) {
  std::vector<float> out(frames);
  double phase = 0;
  for (size_t i = 0; i < frames; ++i) {
    const double swing = std::pow(2.0, 0.5 / 12 * std::sin(2 * M_PI * 5 * static_cast<double>(i) / rate));
    phase += 2 * M_PI / period * swing;
    out[i] = static_cast<float>(0.7 * std::sin(phase));
  }
  return out;
}

TEST(SampleSound, PitchOfSyntheticSamples) {
  struct Case {
    const char* name;
    std::vector<float> frames;
    uint32_t rate;
    PitchKind kind;
    double key;  // for the pitched
  };
  const double period = 100;  // frames
  const auto phase = [period](double i) { return 2 * M_PI * i / period; };
  const Case cases[] = {
      {"sine", wave(20000, [&](double i) { return 0.8 * std::sin(phase(i)); }), 44100, PitchKind::PITCHED,
       key_of_period(period, 44100)},
      {"sine at another rate", wave(20000, [&](double i) { return 0.8 * std::sin(phase(i)); }), 8363,
       PitchKind::PITCHED, key_of_period(period, 8363)},
      {"square", wave(20000, [&](double i) { return std::fmod(i, period) < period / 2 ? 0.7 : -0.7; }), 22050,
       PitchKind::PITCHED, key_of_period(period, 22050)},
      {"sawtooth", wave(20000, [&](double i) { return std::fmod(i, 73.0) / 73.0 - 0.5; }), 44100, PitchKind::PITCHED,
       key_of_period(73, 44100)},
      // Its second harmonic is stronger than its fundamental: still the fundamental.
      {"strong second harmonic",
       wave(20000, [&](double i) { return 0.3 * std::sin(phase(i)) + 0.6 * std::sin(2 * phase(i) + 1); }), 44100,
       PitchKind::PITCHED, key_of_period(period, 44100)},
      // A vibraphone's: a 13th partial strong enough to ripple the slope down
      // to the period's dip with a shallow dip of its own, 6 frames short.
      {"strong 13th partial",
       wave(20000, [](double i) {
         const double p = 2 * M_PI * i / 84;
         return 0.25 * std::sin(p) + 0.09 * std::sin(2 * p + 1) + 0.03 * std::sin(3 * p) + 0.07 * std::sin(13 * p + 2);
       }),
       10000, PitchKind::PITCHED, key_of_period(84, 10000)},
      {"decaying pluck",
       wave(30000, [&](double i) {
         return std::exp(-i / 8000) * (0.6 * std::sin(phase(i)) + 0.3 * std::sin(3 * phase(i)) + 0.1 * std::sin(5 * phase(i)));
       }),
       44100, PitchKind::PITCHED, key_of_period(period, 44100)},
      // A quarter tone either way, five times a second: its centre.
      {"vibrato", vibrato(44100, period, 44100), 44100, PitchKind::PITCHED, key_of_period(period, 44100)},
      // A stretch of noise over a steady tone sways one window, not the answer.
      {"tone with a noisy stretch",
       wave(20000, [&](double i) { return 0.5 * std::sin(phase(i)) + (i > 4000 && i < 6000 ? 0.4 * std::sin(i * i) : 0); }),
       44100, PitchKind::PITCHED, key_of_period(period, 44100)},
      // An octave higher at first, then most of its length at the period: the
      // key most of it has, never one between.
      {"an octave higher at first",
       wave(30000, [&](double i) { return 0.7 * std::sin(i < 5000 ? 2 * phase(i) : phase(i)); }), 44100,
       PitchKind::PITCHED, key_of_period(period, 44100)},
      // Two and a half frames a period: measured resampled, not as five periods.
      {"a high tone at a low rate", wave(4000, [](double i) { return 0.8 * std::sin(2 * M_PI * i / 2.4); }), 1679,
       PitchKind::PITCHED, key_of_period(2.4, 1679)},
      {"noise", noise(20000, 1e9), 44100, PitchKind::UNPITCHED, 0},
      {"drum hit", noise(6000, 800), 44100, PitchKind::UNPITCHED, 0},
      {"sixteen frames", wave(16, [&](double i) { return std::sin(phase(i)); }), 44100, PitchKind::UNPITCHED, 0},
      {"silence", std::vector<float>(20000, 0.0f), 44100, PitchKind::UNPITCHED, 0},
  };
  for (const Case& c : cases) {
    const SampleSound sound = analyse_sound(c.frames, c.rate, std::nullopt);
    EXPECT_EQ(sound.kind, c.kind) << c.name << " key " << sound.key << " confidence " << sound.confidence;
    if (c.kind == PitchKind::PITCHED) {
      EXPECT_NEAR(sound.key, c.key, 0.1) << c.name;
    }
  }
}

// Tones of four harmonics each at the keys given, equal-tempered, at 8363 Hz.
std::vector<float> tones(std::vector<int> keys) {
  return wave(30000, [keys](double i) {
    double sum = 0;
    for (const int key : keys)
      for (int h = 1; h <= 4; ++h) sum += 0.15 / h * std::sin(2 * M_PI * h * 440 * std::exp2((key - 69) / 12.0) * i / 8363);
    return sum;
  });
}

// A sample that sounds a chord is measured by its root (its lowest note); a
// single note's harmonics make no chord.
TEST(SampleSound, AChordIsMeasuredByItsRoot) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    bool chord;
  };
  const Case cases[] = {
      {"a major triad on E", {52, 56, 59}, true},
      {"a minor triad on A", {45, 48, 52}, true},
      {"a major triad on C, spread", {48, 55, 64}, true},
      {"a power chord on D", {50, 57}, false},  // its root's pitch class whichever it is called
      {"a single note", {57}, false},
  };
  for (const Case& c : cases) {
    const SampleSound sound = analyse_sound(tones(c.keys), 8363, std::nullopt);
    EXPECT_EQ(sound.kind, PitchKind::PITCHED) << c.name;
    EXPECT_EQ((std::lround(sound.key) % 12 + 12) % 12, c.keys[0] % 12) << c.name << " key " << sound.key;
    if (c.chord) {
      EXPECT_TRUE(sound.chord) << c.name;
    }
    if (c.keys.size() == 1) {
      EXPECT_FALSE(sound.chord) << c.name;
    }
  }
}

// A looped sample is measured in its loop; its length counts to the loop's end.
TEST(SampleSound, ALoopedSampleIsMeasuredInItsLoop) {
  std::vector<float> frames = noise(3000, 1e9);
  for (size_t i = 3000; i < 3400; ++i) frames.push_back(static_cast<float>(0.8 * std::sin(2 * M_PI * static_cast<double>(i) / 40)));
  const SampleSound sound = analyse_sound(frames, 16000, std::pair<uint32_t, uint32_t>{3000, 3400});
  EXPECT_EQ(sound.kind, PitchKind::PITCHED);
  EXPECT_NEAR(sound.key, key_of_period(40, 16000), 0.1);
  EXPECT_TRUE(sound.looped);
  EXPECT_DOUBLE_EQ(sound.seconds, 3400.0 / 16000);
}

}  // namespace
}  // namespace kelvano
