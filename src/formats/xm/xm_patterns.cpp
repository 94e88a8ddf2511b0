#include <algorithm>

#include "base/bits.h"
#include "formats/protracker_effects.h"
#include "formats/xm/xm.h"

namespace kelvano {

namespace {

constexpr uint8_t XM_KEY_OFF = 97;
constexpr int XM_NOTE_OFFSET = 11;  // XM's note 49 (C-4) is C-5, 60

// The volume column onto the vocabulary's ranges: volumes, slides, fine
// slides, vibrato depth, pans, tone portamento; vibrato speed and pan slides
// have no counterpart.
void map_volume(uint8_t v, Cell& cell) {
  const int x = v & 0x0F;
  int to = -1;
  if (v >= 0x10 && v <= 0x50) to = v - 0x10;
  else if (v >= 0x60 && v <= 0x6F) to = 95 + std::min(x, 9);   // down
  else if (v >= 0x70 && v <= 0x7F) to = 85 + std::min(x, 9);   // up
  else if (v >= 0x80 && v <= 0x8F) to = 75 + std::min(x, 9);   // fine down
  else if (v >= 0x90 && v <= 0x9F) to = 65 + std::min(x, 9);   // fine up
  else if (v >= 0xB0 && v <= 0xBF) to = 203 + std::min(x, 9);  // vibrato depth
  else if (v >= 0xC0 && v <= 0xCF) to = 128 + (x * 64 + 7) / 15;
  else if (v >= 0xF0) to = 193 + std::min(x, 9);               // tone portamento
  if (to < 0) return;
  cell.volume = static_cast<uint8_t>(to);
  cell.has_volume = true;
}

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
      const uint8_t fields = (first & 0x80) != 0 ? first & 0x1F : 0x1F;
      if ((first & 0x80) != 0) ++q;
      uint8_t value[5] = {};
      bool whole = true;
      for (int f = 0; f < 5; ++f) {
        if ((fields >> f & 1) == 0) continue;
        if (q >= packed.size()) {
          whole = false;
          break;
        }
        value[f] = packed[q++];
      }
      if (!whole) break;
      if (ch >= played || (value[0] == 0 && value[1] == 0 && value[2] == 0 && value[3] == 0 && value[4] == 0)) continue;
      Cell cell;
      cell.channel = static_cast<uint8_t>(ch);
      cell.row = row;
      cell.has_volume = false;
      if (value[0] == XM_KEY_OFF) {
        cell.note = NOTE_OFF;
        cell.note_given = 1;
      } else if (value[0] >= 1 && value[0] < XM_KEY_OFF) {
        cell.note = static_cast<uint8_t>(std::min(value[0] + XM_NOTE_OFFSET, 119));
        cell.note_given = 1;
      }
      cell.instrument = value[1];
      map_volume(value[2], cell);
      map_effect(value[3], value[4], cell);
      append_cell(out, count, row_count, cell);
    }
  }
  out.cell_count = count;
  out.row_count = row_count;
  return count;
}

}  // namespace kelvano
