// Inside the player: the rows of an entry as bits, one a row, for what has
// been played or reached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvano {

using RowBits = std::vector<uint64_t>;

// Room for `rows` rows (the bits only ever grow).
void make_room_for_rows(RowBits& bits, int rows);
inline bool row_bit(const RowBits& bits, int row) { return (bits[static_cast<size_t>(row) / 64] >> (row % 64) & 1) != 0; }
inline void set_row_bit(RowBits& bits, int row) { bits[static_cast<size_t>(row) / 64] |= uint64_t{1} << (row % 64); }
inline void clear_row_bit(RowBits& bits, int row) { bits[static_cast<size_t>(row) / 64] &= ~(uint64_t{1} << (row % 64)); }

// Sets the bits of the rows from `from` up to `limit` up to the first that
// is set already, a word at a time; returns that row, or `limit`.
int set_clear_run(RowBits& bits, int from, int limit);

}  // namespace kelvano
