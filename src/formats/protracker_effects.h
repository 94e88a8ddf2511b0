// ProTracker's effects, which its kin and FastTracker 2 keep: 0 to F, E's by
// their high nibble, in the song's vocabulary.
#pragma once

#include <cstdint>

#include "song/song.h"

namespace kelvano {

// A volume slide xy (x up, else y down) in the vocabulary's form.
uint8_t volume_slide_of(uint8_t value);

// Effect `effect` (0..15) with `value` into `cell`: Cxx is a volume and goes to
// the volume column; those that change nothing (A00, F00, ED0, ...) and
// those without a counterpart (filter, glissando, waveforms, finetune) are
// none. D's row is written in decimal; with `breaks_to_row_zero` it is 0
// whatever it says.
void map_protracker_effect(uint8_t effect, uint8_t value, bool breaks_to_row_zero, Cell& cell);

}  // namespace kelvano
