// A small band for the instrument tests: kick drum, snare, bass and a lead
// synth, each an instrument named as a tracker user would name it, each on a
// tracker channel of its own.
#pragma once

#include "itbuild.h"

namespace itbuild {

ModuleSpec band_song();

}  // namespace itbuild
