// The cells of a song's pattern, as the player decodes them where it enters it.
#pragma once

#include <vector>

#include "formats/formats.h"

namespace kelvano::testing {

inline std::vector<Cell> cells_of(const Song& song, int pattern) {
  std::vector<uint8_t> packed;
  read_pattern(song, pattern, packed);
  DecodedPattern decoded;
  const size_t count = decode_pattern(song, packed, pattern_of(song, pattern).rows, decoded);
  return std::vector<Cell>(decoded.cells.begin(), decoded.cells.begin() + static_cast<long>(count));
}

}  // namespace kelvano::testing
