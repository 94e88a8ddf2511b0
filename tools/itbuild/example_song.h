// The example song that ships with kelvano: a short tune that uses notes,
// note-offs, volume-column volumes and pans, and every converted command.
#pragma once

#include "itbuild.h"

namespace itbuild {

ModuleSpec example_song();

}  // namespace itbuild
