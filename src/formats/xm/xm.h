// The FastTracker 2 loader: the only code that knows XM's bytes (its header
// sizes, packing, instruments with their keymaps, delta-coded samples).
#pragma once

#include "formats/formats.h"

namespace kelvano {

// The song an XM module holds: its order list, patterns of their own row
// counts, instruments that map each note to one of their samples, its speed
// and tempo.
Song load_xm(ModuleData module);

// Decodes an XM pattern's cells into the song's vocabulary (see decode_pattern).
size_t decode_xm_pattern(const Song& song, std::span<const uint8_t> packed, uint16_t rows, DecodedPattern& out);

// A sample's frames: 8- or 16-bit, each frame stored as its difference from the last.
SampleSides read_xm_sample_sides(const ModuleData& module, const SampleFacts& sample, size_t most);

}  // namespace kelvano
