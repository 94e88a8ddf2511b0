/*
 * Packs rows into 64-bit words and marks runs of them, masking a whole word's share of the run at
 * once.
 */
#include "player/row_bits.h"

#include <algorithm>

namespace kelvano {

namespace {
constexpr int BITS_PER_WORD = 64;
}  // namespace

void make_room_for_rows(RowBits& bits, int rows) {
  const size_t words = (static_cast<size_t>(rows) + BITS_PER_WORD - 1) / BITS_PER_WORD;
  if (bits.size() < words) bits.resize(words);
}

int set_clear_run(RowBits& bits, int from, int limit) {
  int row = from;
  while (row < limit) {
    const int index = row / BITS_PER_WORD, shift = row % BITS_PER_WORD;
    const int in_word = std::min(BITS_PER_WORD - shift, limit - row);
    // Shifting by 64 is undefined, so a full word gets its mask separately. Rows 60 to 69 take
    // bits 60 to 63, then bits 0 to 5 of the next word.
    const uint64_t span = (in_word == BITS_PER_WORD ? ~uint64_t{0} : (uint64_t{1} << in_word) - 1) << shift;
    uint64_t& word = bits[static_cast<size_t>(index)];
    const uint64_t set = word & span;
    if (set != 0) {
      const int first = __builtin_ctzll(set);
      word |= span & ((uint64_t{1} << first) - 1);
      return index * BITS_PER_WORD + first;
    }
    word |= span;
    row += in_word;
  }
  return limit;
}

}  // namespace kelvano
