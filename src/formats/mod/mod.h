// The ProTracker loader (and its kin's: FastTracker's xCHN, Octamed's, ...):
// the only code that knows MOD's bytes (tags, periods, big-endian words).
#pragma once

#include "formats/formats.h"

namespace kelvano {

// The song a MOD module holds: its 31 samples, its order list and its
// patterns of 64 rows, played as samples alone at speed 6, tempo 125.
Song load_mod(ModuleData module);

// Decodes a MOD pattern's cells into the song's vocabulary (see decode_pattern).
size_t decode_mod_pattern(const Song& song, std::span<const uint8_t> packed, uint16_t rows, DecodedPattern& out);

}  // namespace kelvano
