#include <algorithm>
#include <array>

#include "base/bits.h"
#include "formats/protracker_effects.h"
#include "formats/xm/xm.h"

namespace kelvano {

namespace {

constexpr uint8_t XM_KEY_OFF = 97;
constexpr int XM_NOTE_OFFSET = 11;  // XM's note 49 (C-4) is C-5, 60

// The volume column onto the vocabulary's ranges: volumes, slides, fine
// slides, vibrato depth, pans, tone portamento; vibrato speed and pan slides
// have no counterpart (NO_VOLUME_BYTE).
constexpr uint8_t NO_VOLUME_BYTE = 0xFF;

// A tone portamento of speed 16x: the range's nearest speed (0 repeats the last).
constexpr uint8_t column_portamento(int x) {
  const auto& speeds = COLUMN_PORTAMENTO_SPEEDS;
  int nearest = 0;
  for (int i = 1; i < 10; ++i) {
    const int d = speeds[i] - 16 * x, best = speeds[nearest] - 16 * x;
    if ((d < 0 ? -d : d) < (best < 0 ? -best : best)) nearest = i;
  }
  return static_cast<uint8_t>(193 + nearest);
}

constexpr uint8_t volume_byte_of(int v) {
  const int x = v & 0x0F;
  const int nine = x < 9 ? x : 9;
  if (v >= 0x10 && v <= 0x50) return static_cast<uint8_t>(v - 0x10);
  if (v >= 0x60 && v <= 0x6F) return static_cast<uint8_t>(95 + nine);   // down
  if (v >= 0x70 && v <= 0x7F) return static_cast<uint8_t>(85 + nine);   // up
  if (v >= 0x80 && v <= 0x8F) return static_cast<uint8_t>(75 + nine);   // fine down
  if (v >= 0x90 && v <= 0x9F) return static_cast<uint8_t>(65 + nine);   // fine up
  if (v >= 0xB0 && v <= 0xBF) return static_cast<uint8_t>(203 + nine);  // vibrato depth
  if (v >= 0xC0 && v <= 0xCF) return static_cast<uint8_t>(128 + (x * 64 + 7) / 15);
  if (v >= 0xF0) return column_portamento(x);
  return NO_VOLUME_BYTE;
}

// Looked up once a cell rather than worked out.
constexpr std::array<uint8_t, 256> VOLUME_BYTES = [] {
  std::array<uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v) table[static_cast<size_t>(v)] = volume_byte_of(v);
  return table;
}();

void map_volume(uint8_t v, Cell& cell) {
  const uint8_t to = VOLUME_BYTES[v];
  if (to == NO_VOLUME_BYTE) return;
  cell.volume = to;
  cell.has_volume = true;
}

// A cell without a volume-column byte, copied whole rather than built field by field.
constexpr Cell BLANK_CELL = [] {
  Cell cell;
  cell.has_volume = false;
  return cell;
}();

// An XM effect in the vocabulary: ProTracker's 0 to F, then G on by letter.
void map_effect(uint8_t effect, uint8_t value, Cell& cell) {
  if (effect <= 0xF) return map_protracker_effect(effect, value, false, cell);
  const auto set = [&cell](uint8_t e, uint8_t v) {
    cell.effect = e;
    cell.value = v;
  };
  const int x = nibble_of(value, 1), y = nibble_of(value, 0);
  switch (effect) {
    case 'G' - 'A' + 10: set(EFFECT_GLOBAL_VOLUME, static_cast<uint8_t>(std::min(2 * value, 128))); break;
    case 'H' - 'A' + 10: if (value != 0) set(EFFECT_GLOBAL_VOLUME_SLIDE, volume_slide_of(value)); break;
    case 'P' - 'A' + 10: if (value != 0) set(EFFECT_PAN_SLIDE, volume_slide_of(value)); break;
    case 'R' - 'A' + 10: set(EFFECT_RETRIGGER, value); break;
    case 'T' - 'A' + 10: set(EFFECT_TREMOR, value); break;
    case 'X' - 'A' + 10:
      if (x == 1 && y != 0) set(EFFECT_PITCH_SLIDE_UP, static_cast<uint8_t>(0xE0 | y));
      if (x == 2 && y != 0) set(EFFECT_PITCH_SLIDE_DOWN, static_cast<uint8_t>(0xE0 | y));
      break;
    default: break;  // key off after ticks, envelope position, ...: no counterpart
  }
}

}  // namespace

size_t decode_xm_pattern(const Song& song, std::span<const uint8_t> packed, uint16_t rows, DecodedPattern& out) {
  const size_t stored = static_cast<size_t>(std::max(song.channels, 1));
  const size_t played = std::min<size_t>(stored, TRACKER_CHANNELS);
  if (out.cells.size() < rows * played) out.cells.resize(rows * played);
  if (out.rows.size() < rows) out.rows.resize(rows);
  size_t count = 0, row_count = 0, q = 0;
  for (uint16_t row = 0; row < rows; ++row) {
    for (size_t ch = 0; ch < stored; ++ch) {
      if (q >= packed.size()) break;  // a pattern without data, or cut short, is empty from here
      const uint8_t first = packed[q];
      // A byte with bit 7 says which fields follow; any other is a note, all five following.
      uint8_t fields = 0x1F;
      if ((first & 0x80) != 0) {
        ++q;
        fields = first & 0x1F;
        if (fields == 0) continue;  // an empty cell, the most common byte of a pattern
      }
      uint8_t value[5] = {};
      if (fields == 0x1F && q + 5 <= packed.size()) {
        for (int f = 0; f < 5; ++f) value[f] = packed[q + static_cast<size_t>(f)];
        q += 5;
      } else if (q + 5 <= packed.size()) {
        // Room for every field: no check a byte.
        for (int f = 0; f < 5; ++f)
          if ((fields >> f & 1) != 0) value[f] = packed[q++];
      } else {
        bool whole = true;
        for (int f = 0; f < 5 && whole; ++f) {
          if ((fields >> f & 1) == 0) continue;
          whole = q < packed.size();
          if (whole) value[f] = packed[q++];
        }
        if (!whole) break;
      }
      if (ch >= played || (value[0] | value[1] | value[2] | value[3] | value[4]) == 0) continue;
      Cell cell = BLANK_CELL;
      cell.channel = static_cast<uint8_t>(ch);
      cell.row = row;
      if (value[0] == XM_KEY_OFF) {
        cell.note = NOTE_OFF;
        cell.note_given = 1;
      } else if (value[0] >= 1 && value[0] < XM_KEY_OFF) {
        cell.note = static_cast<uint8_t>(std::min(value[0] + XM_NOTE_OFFSET, 119));
        cell.note_given = 1;
      }
      cell.instrument = value[1];
      map_volume(value[2], cell);
      if ((value[3] | value[4]) != 0) map_effect(value[3], value[4], cell);
      append_cell(out, count, row_count, cell);
    }
  }
  out.cell_count = count;
  out.row_count = row_count;
  return count;
}

}  // namespace kelvano
