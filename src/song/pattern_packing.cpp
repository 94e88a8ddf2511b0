#include "song/pattern_packing.h"

#include <algorithm>

namespace kelvano {

namespace {

// A cell packs as its fields byte, its channel, the row where it starts one
// (two bytes), then the fields it has.
constexpr uint8_t HAS_NOTE = 0x01;  // note byte; the note is given
constexpr uint8_t HAS_INSTRUMENT = 0x02;
constexpr uint8_t HAS_VOLUME = 0x04;
constexpr uint8_t HAS_EFFECT = 0x08;  // effect and value
constexpr uint8_t STARTS_ROW = 0x10;

// Room for more entries behind the `used` ones, doubling as patterns need it.
// The vectors only ever grow.
template <typename T>
T* grow(std::vector<T>& items, size_t used) {
  items.resize(std::max<size_t>({2 * items.size(), used + 1, 64}));
  return items.data();
}

}  // namespace

void pack_cells(std::span<const Cell> cells, std::vector<uint8_t>& packed) {
  int last_row = -1;
  for (const Cell& cell : cells) {
    uint8_t fields = 0;
    if (cell.note_given != 0) fields |= HAS_NOTE;
    if (cell.instrument != 0) fields |= HAS_INSTRUMENT;
    if (cell.has_volume) fields |= HAS_VOLUME;
    if (cell.effect != EFFECT_NONE || cell.value != 0) fields |= HAS_EFFECT;
    if (cell.row != last_row) fields |= STARTS_ROW;
    packed.push_back(fields);
    packed.push_back(cell.channel);
    if (cell.row != last_row) {
      packed.push_back(static_cast<uint8_t>(cell.row & 0xFF));
      packed.push_back(static_cast<uint8_t>(cell.row >> 8));
      last_row = cell.row;
    }
    if (fields & HAS_NOTE) packed.push_back(cell.note);
    if (fields & HAS_INSTRUMENT) packed.push_back(cell.instrument);
    if (fields & HAS_VOLUME) packed.push_back(cell.volume);
    if (fields & HAS_EFFECT) {
      packed.push_back(cell.effect);
      packed.push_back(cell.value);
    }
  }
}

size_t unpack_pattern(const SongPattern& pattern, DecodedPattern& decoded) {
  const std::vector<uint8_t>& packed = pattern.packed;
  // A cell takes at least two bytes.
  const size_t most = packed.size() / 2;
  if (decoded.cells.size() < most) decoded.cells.resize(most);
  if (decoded.rows.empty()) decoded.rows.resize(64);
  Cell* const cells = decoded.cells.data();
  RowOfCells* rows = decoded.rows.data();
  size_t row_room = decoded.rows.size();
  uint32_t count = 0;
  size_t row_count = 0;
  const uint8_t* q = packed.data();
  const uint8_t* const end = q + packed.size();
  while (q < end) {
    const uint8_t fields = *q++;
    Cell cell;
    cell.channel = *q++;
    if (fields & STARTS_ROW) {
      if (row_count > 0) rows[row_count - 1].end = count;
      if (row_count == row_room) {
        rows = grow(decoded.rows, row_count);
        row_room = decoded.rows.size();
      }
      rows[row_count++] = RowOfCells{static_cast<uint16_t>(q[0] | q[1] << 8), count, count, 0};
      q += 2;
    }
    cell.row = rows[row_count - 1].row;
    if (fields & HAS_NOTE) {
      cell.note = *q++;
      cell.note_given = 1;
    }
    if (fields & HAS_INSTRUMENT) cell.instrument = *q++;
    cell.has_volume = (fields & HAS_VOLUME) != 0;
    if (fields & HAS_VOLUME) cell.volume = *q++;
    if (fields & HAS_EFFECT) {
      cell.effect = q[0];
      cell.value = q[1];
      q += 2;
    }
    // Values of 32 and above name no effect and set no bit; a cell without one sets bit 0.
    rows[row_count - 1].commands |= static_cast<uint32_t>(cell.effect < 32) << (cell.effect & 31);
    cells[count++] = cell;
  }
  if (row_count > 0) rows[row_count - 1].end = count;
  decoded.cell_count = count;
  decoded.row_count = row_count;
  return count;
}

}  // namespace kelvano
