#include <algorithm>
#include <array>
#include <cstdlib>

#include "base/bits.h"
#include "formats/mod/mod.h"
#include "formats/mod/mod_layout.h"

namespace kelvano {

namespace {

// ProTracker's periods of finetune 0 from C-1 to B-3, which libopenmpt names
// C-4 to B-6, with an octave each side of them that other trackers reach.
constexpr std::array<uint16_t, 12> OCTAVE_ONE = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453};
constexpr int OCTAVE_ONE_NOTE = 48;  // C-4

// The note of a period: the nearest of the table, octaves below and above
// by halving and doubling.
uint8_t note_of_period(uint32_t period) {
  int best_note = 0;
  uint32_t best_distance = UINT32_MAX;
  for (int octave = -1; octave <= 3; ++octave) {
    for (int step = 0; step < 12; ++step) {
      const uint32_t base = OCTAVE_ONE[static_cast<size_t>(step)];
      const uint32_t at = octave < 0 ? 2 * base : base >> octave;
      const uint32_t distance = at > period ? at - period : period - at;
      if (distance < best_distance) {
        best_distance = distance;
        best_note = OCTAVE_ONE_NOTE + 12 * octave + step;
      }
    }
  }
  return static_cast<uint8_t>(best_note);
}

// A volume slide xy (x up, else y down) in the vocabulary's form.
uint8_t slide(uint8_t value) {
  const int up = nibble_of(value, 1), down = nibble_of(value, 0);
  return static_cast<uint8_t>(up != 0 ? up << 4 : down);
}

// A slide on every tick whose amount would read as a fine one keeps to the largest coarse amount.
uint8_t coarse(uint8_t value) { return std::min<uint8_t>(value, 0xDF); }

// A MOD effect in the vocabulary: ProTracker's letters 0 to F, E's by its
// high nibble. Cxx is a volume, and goes to the volume column.
void map_effect(uint8_t effect, uint8_t value, bool amiga, Cell& cell) {
  const auto set = [&cell](uint8_t e, uint8_t v) {
    cell.effect = e;
    cell.value = v;
  };
  const int x = nibble_of(value, 1), y = nibble_of(value, 0);
  switch (effect) {
    case 0x0: if (value != 0) set(EFFECT_ARPEGGIO, value); break;
    case 0x1: if (value != 0) set(EFFECT_PITCH_SLIDE_UP, coarse(value)); break;
    case 0x2: if (value != 0) set(EFFECT_PITCH_SLIDE_DOWN, coarse(value)); break;
    case 0x3: set(EFFECT_TONE_PORTAMENTO, value); break;
    case 0x4: set(EFFECT_VIBRATO, value); break;
    case 0x5: set(EFFECT_PORTAMENTO_VOLUME_SLIDE, slide(value)); break;
    case 0x6: set(EFFECT_VIBRATO_VOLUME_SLIDE, slide(value)); break;
    case 0x7: set(EFFECT_TREMOLO, value); break;
    case 0x8: set(EFFECT_SET_PAN, value); break;
    case 0x9: set(EFFECT_SAMPLE_OFFSET, value); break;
    case 0xA: if (value != 0) set(EFFECT_VOLUME_SLIDE, slide(value)); break;
    case 0xB: set(EFFECT_POSITION_JUMP, value); break;
    case 0xC:
      cell.volume = std::min<uint8_t>(value, 64);
      cell.has_volume = true;
      break;
    case 0xD:
      // Its row in decimal; a four-channel Amiga module breaks to row 0 whatever it says, as libopenmpt plays it.
      set(EFFECT_PATTERN_BREAK, amiga ? 0 : static_cast<uint8_t>(x * 10 + y));
      break;
    case 0xE:
      switch (x) {
        case 0x1: if (y != 0) set(EFFECT_PITCH_SLIDE_UP, static_cast<uint8_t>(0xF0 | y)); break;
        case 0x2: if (y != 0) set(EFFECT_PITCH_SLIDE_DOWN, static_cast<uint8_t>(0xF0 | y)); break;
        case 0x6: set(EFFECT_EXTENDED, static_cast<uint8_t>(EXTENDED_PATTERN_LOOP << 4 | y)); break;
        case 0x8: set(EFFECT_EXTENDED, static_cast<uint8_t>(0x80 | y)); break;
        case 0x9: if (y != 0) set(EFFECT_RETRIGGER, static_cast<uint8_t>(y)); break;
        case 0xA: if (y != 0) set(EFFECT_VOLUME_SLIDE, static_cast<uint8_t>(y << 4 | 0x0F)); break;
        case 0xB: if (y != 0) set(EFFECT_VOLUME_SLIDE, static_cast<uint8_t>(0xF0 | y)); break;
        case 0xC: set(EFFECT_EXTENDED, static_cast<uint8_t>(EXTENDED_NOTE_CUT << 4 | y)); break;
        case 0xD: if (y != 0) set(EFFECT_EXTENDED, static_cast<uint8_t>(EXTENDED_NOTE_DELAY << 4 | y)); break;
        case 0xE: if (y != 0) set(EFFECT_EXTENDED, static_cast<uint8_t>(EXTENDED_ROW_DELAY << 4 | y)); break;
        default: break;  // filter, glissando, waveforms, finetune, loop inversion: no counterpart
      }
      break;
    case 0xF:
      // Below 0x20 the speed, from it the tempo; F00 changes nothing.
      if (value != 0) set(value < 0x20 ? EFFECT_SET_SPEED : EFFECT_TEMPO, value);
      break;
    default: break;
  }
}

}  // namespace

size_t decode_mod_pattern(const Song& song, std::span<const uint8_t> packed, uint16_t rows, DecodedPattern& out) {
  const size_t stored = static_cast<size_t>(std::max(song.channels, 1));
  const size_t played = std::min<size_t>(stored, TRACKER_CHANNELS);
  const bool amiga = stored == 4;
  if (out.cells.size() < rows * played) out.cells.resize(rows * played);
  if (out.rows.size() < rows) out.rows.resize(rows);
  size_t count = 0, row_count = 0;
  for (uint16_t row = 0; row < rows; ++row) {
    bool open = false;
    for (size_t ch = 0; ch < played; ++ch) {
      const size_t at = (row * stored + ch) * 4;
      if (at + 4 > packed.size()) break;  // a pattern cut short ends here
      const uint8_t* b = packed.data() + at;
      const uint32_t period = static_cast<uint32_t>((b[0] & 0x0F) << 8 | b[1]);
      const auto sample = static_cast<uint8_t>((b[0] & 0xF0) | b[2] >> 4);
      const auto effect = static_cast<uint8_t>(b[2] & 0x0F);
      if (period == 0 && sample == 0 && effect == 0 && b[3] == 0) continue;
      Cell cell;
      cell.channel = static_cast<uint8_t>(ch);
      cell.row = row;
      cell.has_volume = false;
      cell.instrument = sample;
      if (period != 0) {
        cell.note = note_of_period(period);
        cell.note_given = 1;
      }
      map_effect(effect, b[3], amiga, cell);
      if (!open) {
        out.rows[row_count++] = RowOfCells{row, static_cast<uint32_t>(count), static_cast<uint32_t>(count), 0};
        open = true;
      }
      RowOfCells& r = out.rows[row_count - 1];
      r.commands |= static_cast<uint32_t>(cell.effect < 32) << (cell.effect & 31);
      out.cells[count++] = cell;
      r.end = static_cast<uint32_t>(count);
    }
  }
  out.cell_count = count;
  out.row_count = row_count;
  return count;
}

}  // namespace kelvano
