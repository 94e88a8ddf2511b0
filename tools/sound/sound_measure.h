// How close a converted song sounds to its module: both rendered to mono at
// 22,050 Hz (the module by libopenmpt, the MIDI file by fluidsynth), aligned by
// their onsets, then compared by pitch class, by loudness and by length. Not
// shipped: the figures are the project's own yardstick.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvano::sound {

inline constexpr int RATE = 22050;
inline constexpr double MOST_SECONDS = 120;

// A mono rendering, and how long the whole of it lasts (it may be cut at
// MOST_SECONDS).
struct Rendering {
  std::vector<float> samples;
  double seconds = 0;
};

// Song 1 of a module as libopenmpt plays it once with its default settings;
// throws std::runtime_error where libopenmpt cannot read it.
Rendering render_module(const std::vector<uint8_t>& bytes);
// A WAV file of 16-bit or float samples at RATE (fluidsynth's output), its
// sides averaged, at most `most_seconds` of it; throws std::runtime_error for
// any other.
Rendering read_wav(const std::string& path, double most_seconds = MOST_SECONDS);

struct Figures {
  double chroma = 0;         // mean cosine similarity of the pitch classes, not rotated
  // rotated[s]: the same, each module class against the MIDI class s semitones above it
  std::array<double, 12> rotated{};
  int best_rotation = 0;     // -5..6 semitones: the rotation that matches best
  bool another_key = false;  // a rotation beats none by more than 0.01
  double loudness = 0;       // correlation of the frames' levels in dB
  double duration = 0;       // the MIDI side's length over the module's
  double lag_seconds = 0;    // how much later the MIDI side starts (taken out before comparing)
  size_t frames = 0;         // the chroma frames where both sound
};

Figures compare_renderings(const Rendering& module, const Rendering& midi);

// The parts, for tests.
using Chroma = std::array<double, 12>;
// A 12-bin pitch-class vector (C = 0) of each 50 ms frame, and whether the
// frame is within 40 dB of the loudest.
struct ChromaFrames {
  std::vector<Chroma> chroma;
  std::vector<bool> sounding;
};
ChromaFrames chroma_frames(const std::vector<float>& samples);
// The spectral-flux onset curve, a value every 10 ms.
std::vector<double> onset_curve(const std::vector<float>& samples);
// The lag in 10 ms steps (within +-50) that best aligns `later` with `first`.
int best_lag(const std::vector<double>& first, const std::vector<double>& later);

}  // namespace kelvano::sound
