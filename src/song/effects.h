// The song's effect vocabulary: each effect named by what it does. A loader
// maps its format's commands onto these and their values onto the value
// forms below, so that player and conversion serve every format alike.
//
// Value forms:
// - slides (volume, channel volume, global volume, pan): x0 up by x, 0y down
//   by y, xF once up by x, Fy once down by y;
// - pitch slides: xx a slide on every tick, Fx a fine one, Ex an extra fine one;
// - tempo: 0x20 and above set it, 0x0y slides it down by y, 0x1y up by y;
// - EFFECT_EXTENDED: what it does in the high nibble (ExtendedEffect), its
//   amount in the low;
// - EFFECT_EXTENDED and EFFECT_TEMPO with value 0 repeat the channel's last
//   nonzero value of that effect.
#pragma once

#include <cstdint>

namespace kelvano {

// Values below 32, so that a row's effects fit one bit mask.
enum Effect : uint8_t {
  EFFECT_NONE = 0,
  EFFECT_SET_SPEED = 1,
  EFFECT_POSITION_JUMP = 2,
  EFFECT_PATTERN_BREAK = 3,
  EFFECT_VOLUME_SLIDE = 4,
  EFFECT_PITCH_SLIDE_DOWN = 5,
  EFFECT_PITCH_SLIDE_UP = 6,
  EFFECT_TONE_PORTAMENTO = 7,
  EFFECT_VIBRATO = 8,
  EFFECT_TREMOR = 9,
  EFFECT_ARPEGGIO = 10,
  EFFECT_VIBRATO_VOLUME_SLIDE = 11,
  EFFECT_PORTAMENTO_VOLUME_SLIDE = 12,
  EFFECT_CHANNEL_VOLUME = 13,
  EFFECT_CHANNEL_VOLUME_SLIDE = 14,
  EFFECT_SAMPLE_OFFSET = 15,
  EFFECT_PAN_SLIDE = 16,
  EFFECT_RETRIGGER = 17,
  EFFECT_TREMOLO = 18,
  EFFECT_EXTENDED = 19,
  EFFECT_TEMPO = 20,
  EFFECT_FINE_VIBRATO = 21,
  EFFECT_GLOBAL_VOLUME = 22,
  EFFECT_GLOBAL_VOLUME_SLIDE = 23,
  EFFECT_SET_PAN = 24,
  EFFECT_PANBRELLO = 25,
  EFFECT_MIDI_MACRO = 26,
};
// The effects from EFFECT_VOLUME_SLIDE on reach the conversion; the first
// three are the player's alone.
inline constexpr bool is_sounding_effect(uint8_t effect) {
  return effect >= EFFECT_VOLUME_SLIDE && effect <= EFFECT_MIDI_MACRO;
}

// The volume column's tone portamento, bytes 193..202: its speed by the
// byte's place in that range (Impulse Tracker's, which loaders map onto).
inline constexpr uint8_t COLUMN_PORTAMENTO_SPEEDS[10] = {0, 1, 4, 8, 16, 32, 64, 96, 128, 255};

// What an EFFECT_EXTENDED does, by its value's high nibble.
enum ExtendedEffect : uint8_t {
  EXTENDED_EXTRA_TICKS = 0x6,   // the row lasts x ticks more
  EXTENDED_PATTERN_LOOP = 0xB,  // x 0: the loop starts here; else back to its start x times
  EXTENDED_NOTE_CUT = 0xC,      // the note stops after x ticks
  EXTENDED_NOTE_DELAY = 0xD,    // the cell acts x ticks into the row
  EXTENDED_ROW_DELAY = 0xE,     // the row plays x times more
};

}  // namespace kelvano
