// Inside kelvano-instruments: how each General MIDI program sounds, and the
// program whose sound is nearest a sample's.
#pragma once

#include <string_view>

#include "instruments/timbre.h"

namespace kelvano {

// A held note of program 1..128, as a General MIDI SoundFont plays it.
const Timbre& program_sound(int program);

// The program's instrument as a comment names it ("a nylon guitar").
std::string_view program_words(int program);

// Of programs `first` to `last` (1..128), the one whose sound is nearest
// `timbre`, the lower of two as near. Programs that sound more notes than
// the one played are never chosen; a choice among all of them leaves out
// what plays no tune (sound effects, drums) and the basses, which the
// register their notes lie in calls for.
int nearest_program(const Timbre& timbre, int first = 1, int last = 128);

}  // namespace kelvano
