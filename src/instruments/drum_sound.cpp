/*
 * Sorts a measured sample into one of five percussion keys by pitch fall, brightness and length,
 * with the reason as text. The fall is tested first, so it decides whatever kind of pitch the
 * sample has. drum_by_sound may answer nothing; drum_kind_by_sound asks it first and then always
 * settles on a key by brightness.
 */
#include "instruments/drum_sound.h"

namespace kelvano {

namespace {

constexpr int BASS_DRUM = 36, SNARE = 38, CLOSED_HI_HAT = 42, CRASH = 49, TOM = 45;
constexpr double KICK_ENDS_BELOW_KEY = 40;  // about 82 Hz
constexpr double ONE_SHOT_BELOW_SECONDS = 1;  // a falling pitch longer than this is a sweep, no drum

bool short_one_shot(const SampleSound& sound) { return !sound.looped && sound.seconds < SHORT_BELOW_SECONDS; }

// Both keys must be measured before they are read. A fall from 60 to 45 is 15 semitones and
// counts; one of exactly 12 does not.
bool falls(const SampleSound& sound) {
  return !sound.looped && sound.seconds < ONE_SHOT_BELOW_SECONDS && sound.start_key && sound.end_key &&
         *sound.start_key - *sound.end_key > FALLING_SEMITONES;
}

}  // namespace

std::optional<DrumSound> drum_by_sound(const SampleSound& sound) {
  if (falls(sound)) {
    // Either sign of lowness is enough, so a tom must both end at key 40 or above and have its
    // centroid at 500 Hz or more.
    if (*sound.end_key < KICK_ENDS_BELOW_KEY || sound.centroid_hz < LOW_BELOW_HZ)
      return DrumSound{BASS_DRUM, "its pitch falls by more than an octave, low: a bass drum"};
    return DrumSound{TOM, "its pitch falls by more than an octave: a tom"};
  }
  if (sound.kind != PitchKind::UNPITCHED || sound.seconds <= 0) return std::nullopt;
  if (sound.centroid_hz < LOW_BELOW_HZ) return DrumSound{BASS_DRUM, "unpitched, low: a bass drum"};
  if (sound.centroid_hz < HIGH_FROM_HZ) return DrumSound{SNARE, "unpitched, broadband mid: a snare"};
  // A looped sample is never short here, so a bright one becomes a crash however few seconds it
  // has.
  if (short_one_shot(sound)) return DrumSound{CLOSED_HI_HAT, "unpitched, high and short: a closed hi-hat"};
  return DrumSound{CRASH, "unpitched, high and long: a crash"};
}

DrumSound drum_kind_by_sound(const SampleSound& sound) {
  if (const std::optional<DrumSound> drum = drum_by_sound(sound)) return *drum;
  if (sound.centroid_hz < LOW_BELOW_HZ) return {BASS_DRUM, "its name says a drum, its sound a low one: a bass drum"};
  if (sound.centroid_hz >= HIGH_FROM_HZ) return {CLOSED_HI_HAT, "its name says a drum, its sound a high one: a closed hi-hat"};
  return {SNARE, "its name says a drum, its sound a mid one: a snare"};
}

}  // namespace kelvano
