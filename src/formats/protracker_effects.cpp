/*
 * Translates one ProTracker effect and its value byte into the fields of a Cell. The effect number
 * picks a case, and E picks again by the value's high nibble, which leaves only the low nibble as
 * an amount. C writes the volume column, while the other handled effects write effect and value
 * together. A case that sets nothing leaves the cell as the caller prepared it.
 */
#include "formats/protracker_effects.h"

#include <algorithm>

#include "base/bits.h"

namespace kelvano {

namespace {

// A slide on every tick whose amount would read as a fine one keeps to the largest coarse amount.
uint8_t coarse(uint8_t value) { return std::min<uint8_t>(value, 0xDF); }

}  // namespace

// Up wins where both nibbles are given: 0x35 gives 0x30, while 0x05 stays 0x05. The result never
// has two nonzero nibbles, unlike the fine slides built for EA and EB.
uint8_t volume_slide_of(uint8_t value) {
  const int up = nibble_of(value, 1), down = nibble_of(value, 0);
  return static_cast<uint8_t>(up != 0 ? up << 4 : down);
}

void map_protracker_effect(uint8_t effect, uint8_t value, bool breaks_to_row_zero, Cell& cell) {
  const auto set = [&cell](uint8_t e, uint8_t v) {
    cell.effect = e;
    cell.value = v;
  };
  const int x = nibble_of(value, 1), y = nibble_of(value, 0);
  switch (effect) {
    case 0x0: if (value != 0) set(EFFECT_ARPEGGIO, value); break;
    case 0x1: if (value != 0) set(EFFECT_PITCH_SLIDE_UP, coarse(value)); break;
    case 0x2: if (value != 0) set(EFFECT_PITCH_SLIDE_DOWN, coarse(value)); break;
    // From here a zero value is passed on, since 300 and 400 carry on with earlier settings in
    // ProTracker; a zero slide in 1, 2 or A sets nothing.
    case 0x3: set(EFFECT_TONE_PORTAMENTO, value); break;
    case 0x4: set(EFFECT_VIBRATO, value); break;
    case 0x5: set(EFFECT_PORTAMENTO_VOLUME_SLIDE, volume_slide_of(value)); break;
    case 0x6: set(EFFECT_VIBRATO_VOLUME_SLIDE, volume_slide_of(value)); break;
    case 0x7: set(EFFECT_TREMOLO, value); break;
    case 0x8: set(EFFECT_SET_PAN, value); break;
    case 0x9: set(EFFECT_SAMPLE_OFFSET, value); break;
    case 0xA: if (value != 0) set(EFFECT_VOLUME_SLIDE, volume_slide_of(value)); break;
    case 0xB: set(EFFECT_POSITION_JUMP, value); break;
    case 0xC:
      cell.volume = std::min<uint8_t>(value, 64);
      cell.has_volume = true;
      break;
    // The nibbles are decimal digits: 0x25 means row 25, not 37.
    case 0xD:
      set(EFFECT_PATTERN_BREAK, breaks_to_row_zero ? 0 : static_cast<uint8_t>(x * 10 + y));  // its row in decimal
      break;
    case 0xE:
      switch (x) {
        // A fine pitch slide has 0xF as its high nibble, so E13 gives 0xF3; coarse() keeps effects
        // 1 and 2 below that range.
        case 0x1: if (y != 0) set(EFFECT_PITCH_SLIDE_UP, static_cast<uint8_t>(0xF0 | y)); break;
        case 0x2: if (y != 0) set(EFFECT_PITCH_SLIDE_DOWN, static_cast<uint8_t>(0xF0 | y)); break;
        case 0x6: set(EFFECT_EXTENDED, static_cast<uint8_t>(EXTENDED_PATTERN_LOOP << 4 | y)); break;
        case 0x8: set(EFFECT_EXTENDED, static_cast<uint8_t>(0x80 | y)); break;
        case 0x9: if (y != 0) set(EFFECT_RETRIGGER, static_cast<uint8_t>(y)); break;
        // Fine volume slides put the 0xF opposite the amount: EA3 gives 0x3F (up), EB3 gives 0xF3
        // (down).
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

}  // namespace kelvano
