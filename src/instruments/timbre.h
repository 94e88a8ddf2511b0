// How a held note sounds over its first two seconds: the few traits that
// tell General MIDI's programs apart (how it starts, how it falls, where its
// harmonics lie). Measured alike from a module's sample, played as the module
// plays it, and from a General MIDI SoundFont's note, so that the two compare.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "song/song.h"

namespace kelvano {

inline constexpr double TIMBRE_SECONDS = 2;
inline constexpr double TIMBRE_FLOOR_DB = -60;  // quieter counts as this

struct Timbre {
  double attack = 0;  // seconds until it is within 3 dB of its loudest
  // dB below its loudest at 0.25 s, 1 s and 1.9 s (TIMBRE_FLOOR_DB at most)
  std::array<double, 3> levels{};
  // dB below the strongest of the octaves around harmonics 1, 2, 3-5, 6-11 and 12-22
  std::array<double, 5> bands{};
  double brightness = 0;  // octaves from the fundamental up to the spectral centroid
  double odd_even = 0;    // dB of harmonics 3, 5, 7, 9 over 2, 4, 6, 8 (within +-30)
  // dB of the energy between harmonics 1 to 12 over that on them (-40 to 10):
  // a bell's or a mallet's partials lie between, a string's or a pipe's on them.
  double inharmonic = -40;
  // dB of its sound 0.2 to 0.3 s after its note ends, below its last 0.1 s
  // held: a module's note stops where it ends, a General MIDI program may ring on.
  double release = TIMBRE_FLOOR_DB;
};

// A note of `frames` (at the rate that plays them at their pitch) held for
// TIMBRE_SECONDS: through the sample once, then its loop (begin, end) over and
// over; silence after the end of a sample that does not loop. Where the
// instrument has a volume envelope, it shapes the note, a tick lasting
// `tick_seconds`.
std::vector<float> held_note(const std::vector<float>& frames, uint32_t rate,
                             std::optional<std::pair<uint32_t, uint32_t>> loop, const VolumeEnvelope* envelope,
                             double tick_seconds);

// The traits of a held note whose fundamental is MIDI key `key` (C-5 = 60),
// from its first TIMBRE_SECONDS; where `released_at` (in frames) is given,
// the note ends there and the frames after it say how it rings on.
Timbre measure_timbre(const std::vector<float>& note, uint32_t rate, double key,
                      std::optional<size_t> released_at = std::nullopt);

// How far apart two timbres are, each trait in a unit a listener hears alike:
// the attack by octaves of its time (from 5 ms), each level by 20 dB, each
// band by 10 dB, the brightness by octaves, odd over even by 20 dB, the
// inharmonic part by 10 dB, the release by 10 dB down to 30 dB (a note
// that is 30 dB down has stopped).
double timbre_distance(const Timbre& a, const Timbre& b);

}  // namespace kelvano
