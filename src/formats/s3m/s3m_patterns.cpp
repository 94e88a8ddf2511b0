#include <algorithm>

#include "formats/s3m/s3m.h"

namespace kelvano {

namespace {

constexpr uint8_t NO_S3M_NOTE = 255;
constexpr uint8_t S3M_NOTE_CUT = 254;

// An S3M command in the vocabulary: its letters are the vocabulary's, whose
// values follow its own; its global volume and pan count to half of them,
// and its break's row is written in decimal.
void map_effect(uint8_t command, uint8_t value, Cell& cell) {
  if (command == 0 || command > EFFECT_MIDI_MACRO) return;
  cell.effect = command;
  cell.value = value;
  if (command == EFFECT_GLOBAL_VOLUME) cell.value = static_cast<uint8_t>(std::min(2 * value, 128));
  if (command == EFFECT_SET_PAN && value <= 0x80) cell.value = static_cast<uint8_t>(std::min(2 * value, 255));
  if (command == EFFECT_PATTERN_BREAK) cell.value = static_cast<uint8_t>(10 * (value >> 4) + (value & 0x0F));
}

// The bytes that follow a cell's first byte.
size_t cell_bytes(uint8_t what) {
  return ((what & 0x20) != 0 ? 2 : 0) + ((what & 0x40) != 0 ? 1 : 0) + ((what & 0x80) != 0 ? 2 : 0);
}

}  // namespace

size_t s3m_rows_end(std::span<const uint8_t> packed, uint16_t rows, bool& whole) {
  size_t q = 0;
  uint16_t row = 0;
  while (row < rows && q < packed.size()) {
    const uint8_t what = packed[q++];
    if (what == 0) ++row;
    else q += cell_bytes(what);
  }
  whole = row == rows && q <= packed.size();
  return std::min(q, packed.size());
}

size_t decode_s3m_pattern(const Song& song, std::span<const uint8_t> packed, uint16_t rows, DecodedPattern& out) {
  // A cell takes at least its first byte: one that names a channel and
  // gives nothing is a cell too.
  if (out.cells.size() < packed.size() + 1) out.cells.resize(packed.size() + 1);
  if (out.rows.size() < rows) out.rows.resize(rows);
  size_t count = 0, row_count = 0, q = 0;
  uint32_t named = 0;  // the channels the row being decoded has named
  for (uint16_t row = 0; row < rows && q < packed.size();) {
    const uint8_t what = packed[q++];
    if (what == 0) {
      ++row;
      continue;
    }
    if (q + cell_bytes(what) > packed.size()) break;  // a cell cut short ends the pattern
    const auto channel = static_cast<uint8_t>(what & 0x1F);
    if ((song.unused_channels >> channel & 1) != 0) {
      q += cell_bytes(what);
      continue;
    }
    if (row_count == 0 || out.rows[row_count - 1].row != row) {
      out.rows[row_count++] = RowOfCells{row, static_cast<uint32_t>(count), static_cast<uint32_t>(count), 0};
      named = 0;
    }
    RowOfCells& r = out.rows[row_count - 1];
    // A channel named again on its row changes the fields it gives of its
    // cell there (looked for only where the row has named it already).
    Cell* same = nullptr;
    if ((named >> channel & 1) != 0) {
      for (size_t i = r.begin; i < count; ++i)
        if (out.cells[i].channel == channel) same = &out.cells[i];
    }
    named |= uint32_t{1} << channel;
    Cell fresh;
    fresh.channel = channel;
    fresh.row = row;
    fresh.has_volume = false;
    Cell& cell = same != nullptr ? *same : fresh;
    if ((what & 0x20) != 0) {
      const uint8_t note = packed[q++];
      cell.instrument = packed[q++];
      if (note == S3M_NOTE_CUT) {
        cell.note = NOTE_CUT;
        cell.note_given = 1;
      } else if (note != NO_S3M_NOTE) {
        // Octave in the high nibble, semitone in the low: C-4 of Scream Tracker is C-5.
        cell.note = static_cast<uint8_t>(std::min(12 * (note >> 4) + (note & 0x0F) + 12, 119));
        cell.note_given = 1;
      }
    }
    if ((what & 0x40) != 0) {
      cell.volume = std::min<uint8_t>(packed[q++], 64);
      cell.has_volume = true;
    }
    if ((what & 0x80) != 0) {
      cell.effect = EFFECT_NONE;
      cell.value = 0;
      map_effect(packed[q], packed[q + 1], cell);
      q += 2;
    }
    r.commands |= static_cast<uint32_t>(cell.effect < 32) << (cell.effect & 31);
    if (same == nullptr) out.cells[count++] = cell;
    r.end = static_cast<uint32_t>(count);
  }
  out.cell_count = count;
  out.row_count = row_count;
  return count;
}

}  // namespace kelvano
