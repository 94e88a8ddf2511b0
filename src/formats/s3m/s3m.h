// The Scream Tracker 3 loader: the only code that knows S3M's bytes
// (paragraph pointers, its packing, its notes by octave, its sample headers).
#pragma once

#include "formats/formats.h"

namespace kelvano {

// The song an S3M module holds: its order list (with its 254 and 255
// markers), patterns of 64 rows, samples played alone, its speed, tempo,
// global volume and channel pans.
Song load_s3m(ModuleData module);

// Where `rows` rows of packed cells end in `packed`, and whether they all end
// there (else its size).
size_t s3m_rows_end(std::span<const uint8_t> packed, uint16_t rows, bool& whole);

// Decodes an S3M pattern's cells into the song's vocabulary (see decode_pattern).
size_t decode_s3m_pattern(const Song& song, std::span<const uint8_t> packed, uint16_t rows, DecodedPattern& out);

}  // namespace kelvano
