// A drum told by its sound, for instruments whose names say nothing: which
// General MIDI percussion key a sample sounds like, and why.
#pragma once

#include <optional>
#include <string>

#include "instruments/sample_sound.h"

namespace kelvano {

// Where the classes part (the spectral centroid of the first 50 ms, and how
// long the sample sounds once).
inline constexpr double LOW_BELOW_HZ = 500;
inline constexpr double HIGH_FROM_HZ = 2500;
inline constexpr double SHORT_BELOW_SECONDS = 0.5;
inline constexpr double FALLING_SEMITONES = 12;  // a kick's pitch falls by more than an octave

struct DrumSound {
  int key;          // General MIDI percussion key
  std::string why;  // "unpitched, low: a bass drum"
};

// A drum: unpitched, or a short one-shot whose pitch falls by more than an
// octave. Low and short a bass drum (36), broadband mid a snare (38), high
// and short a closed hi-hat (42), high and long a crash (49), a falling mid
// tone a tom (45). Nothing for any other sound.
std::optional<DrumSound> drum_by_sound(const SampleSound& sound);
// Which drum a sample that its name calls a drum sounds like: as
// drum_by_sound, and by its brightness where its sound is no drum's (low a
// bass drum, high a closed hi-hat, else a snare).
DrumSound drum_kind_by_sound(const SampleSound& sound);

}  // namespace kelvano
