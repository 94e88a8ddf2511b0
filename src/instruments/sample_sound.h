// What a sample sounds like when note C-5 plays it (at its C5 speed): the
// pitch of its sustained part, and the few traits that tell a drum by its
// sound. Only kelvano-instruments measures samples.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kelvano {

enum class PitchKind {
  PITCHED,    // a stable period: the key is its fundamental
  UNSURE,     // a period, but a weak one: the key is a guess, and no transpose is made of it
  UNPITCHED,  // no stable period (noise, most drums), or too little sound to tell
};

// Where "unsure" and "unpitched" begin: the aperiodicity (YIN's normalised
// difference, 0 for a perfectly periodic signal, about 1 for noise) at the
// period found.
inline constexpr double PITCHED_BELOW = 0.15;
inline constexpr double UNSURE_BELOW = 0.35;

struct SampleSound {
  PitchKind kind = PitchKind::UNPITCHED;
  double key = 0;         // fractional MIDI key (C-5 = 60) of the fundamental (of a chord's root)
  bool chord = false;     // it sounds a chord (a power chord, a triad): `key` is its root's
  double confidence = 0;  // 1 less the aperiodicity at the period found
  double seconds = 0;     // how long it sounds once, at the C5 speed (a looped one: its length to the loop's end)
  bool looped = false;    // it loops by its loop or its sustain loop
  double centroid_hz = 0;  // the spectral centroid of its first 50 ms: where its energy sits
  // The pitch near its start and near its end, where each is pitched.
  std::optional<double> start_key, end_key;
};

// Frames from -1 to 1 at `rate` frames a second (the C5 speed); `loop`, the
// sustained part where the sample loops (begin, end in frames).
SampleSound analyse_sound(const std::vector<float>& frames, uint32_t rate,
                          std::optional<std::pair<uint32_t, uint32_t>> loop);

// The fundamental of a stretch of frames: its key, and its aperiodicity
// (nothing where no period fits the stretch).
struct Period {
  double key;
  double aperiodicity;
};
std::optional<Period> fundamental(const std::vector<float>& frames, uint32_t rate);

}  // namespace kelvano
