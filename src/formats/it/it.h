// The Impulse Tracker loader: the only code that knows IT's bytes (magic,
// offsets, parapointers, packing, compressed samples).
#pragma once

#include "formats/formats.h"

namespace kelvano {

// The song an IT module holds: header, order list, message, where the
// patterns the order list names lie, instrument and sample headers, and what
// the file lacks. Throws error 1 when the magic is not "IMPM".
Song load_it(ModuleData module);

// Decodes Impulse Tracker's packed cells (see decode_pattern).
size_t unpack_it_pattern(std::span<const uint8_t> packed, uint16_t rows, DecodedPattern& out);
inline size_t decode_it_pattern(const Song&, std::span<const uint8_t> packed, uint16_t rows, DecodedPattern& out) {
  return unpack_it_pattern(packed, rows, out);
}

// A sample's frames as stored (see read_sample_sides).
SampleSides read_it_sample_sides(const ModuleData& module, const SampleFacts& sample, size_t most);

}  // namespace kelvano
