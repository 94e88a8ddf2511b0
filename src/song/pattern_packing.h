// How the song keeps a pattern's cells: packed, a few bytes a cell, and
// decoded again where playback enters the pattern.
#pragma once

#include <span>
#include <vector>

#include "song/song.h"

namespace kelvano {

// Appends `cells` (of one pattern, by row, each row's in its stored order) to
// `packed`.
void pack_cells(std::span<const Cell> cells, std::vector<uint8_t>& packed);

// Decodes the pattern's cells into `out`, by row, and returns how many there
// are; each row's `commands` has bit e set for each effect e below 32 that
// its cells carry (bit 0 for a cell without one).
size_t unpack_pattern(const SongPattern& pattern, DecodedPattern& out);

}  // namespace kelvano
