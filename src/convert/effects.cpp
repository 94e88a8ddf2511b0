/*
 * Turns the effect of one cell into MIDI events, appended to the caller's batch. Two entry points
 * share one templated switch, which either tests the conversion's settings or compiles those tests
 * away. Slides are relative, so volumes, pan and bend positions live in the conversion's mix state
 * from cell to cell, and cells must be converted in the order they are played. Most cases update a
 * term in the mix first and then send what the mix now gives.
 */
#include <algorithm>

#include "base/bits.h"
#include "convert/conversion.h"
#include "song/effects.h"

namespace kelvano {

namespace {

void pitch_slide(Conversion& conversion, int midi_channel, EventBatch& batch, uint8_t note, uint8_t command,
                 uint8_t value) {
  MixState& mix = conversion.mix;
  // A cell with a note slides from the reset positions; one without goes on from where the last
  // slide left the channel.
  if (note != NO_NOTE) reset_bend_positions(mix);
  // A low nibble of 15 makes the slide fine: 0x5F is 95 and moves by 9, while 0x50 moves by 80.
  const int amount = nibble_of(value, 0) == 15 ? value / 10 : value;
  int position = mix.bend_position[midi_channel];
  // The position stays within 1 to 126, so a slide down from 5 by 80 stops at 1.
  position = command == EFFECT_PITCH_SLIDE_DOWN ? std::max(position - amount, 1) : std::min(position + amount, 126);
  mix.bend_position[midi_channel] = static_cast<uint8_t>(position);
  send_bend(mix, batch, midi_channel);
}

// Every channel's volume; with the tracks split, each to its channel's instrument.
void send_global_volumes(Conversion& conversion, EventBatch& batch) {
  if (!conversion.owners.on) return send_all_volumes(conversion.mix, batch);
  // The two marks bracket the volume events by their offsets in the batch; without the second,
  // what follows would not go back to the current owner.
  mark_owner(conversion, batch_offset(batch), conversion.owners.current, true);
  send_all_volumes(conversion.mix, batch);
  mark_owner(conversion, batch_offset(batch), conversion.owners.current);
}

}  // namespace

// Moves a term by the value's nibbles, x high and y low, and keeps it within 0 to 127. From 100,
// 0x30 gives 103, 0x04 gives 96 and 0xAF gives 101; 0x23, with both nibbles set and neither 15,
// changes nothing.
uint8_t nibble_slide(uint8_t term, uint8_t value) {
  const int x = nibble_of(value, 1);
  const int y = nibble_of(value, 0);
  int t = term;
  // The tests for 15 come before those for 0, so 0x0F is a fine slide of 0 and not a slide down by
  // 15.
  if (y == 15) t += x / 10;
  else if (x == 15) t -= y / 10;
  else if (y == 0) t += x;
  else if (x == 0) t -= y;
  return static_cast<uint8_t>(std::clamp(t, 0, 127));
}

namespace {

// `Plain`: no instrument is active, so neither velocity=volume nor
// channelvolume=velocity is on.
template <bool Plain>
void convert_effect_of(Conversion& conversion, const Cell& cell, int midi_channel, EventBatch& batch) {
  MixState& mix = conversion.mix;
  const uint8_t value = cell.value;
  switch (cell.effect) {
    case EFFECT_VOLUME_SLIDE:
      // velocity=volume: the note's own volume slides, in controller 11.
      if (!Plain && conversion.velocity_notes) {
        mix.note_level[midi_channel] = nibble_slide(mix.note_level[midi_channel], value);
        send_expression(mix, batch, midi_channel, mix.note_level[midi_channel]);
        break;
      }
      mix.note_volume_term[midi_channel] = nibble_slide(mix.note_volume_term[midi_channel], value);
      // The call is given no volume, so the new term must already be in the mix.
      send_channel_volume(mix, batch, midi_channel);
      break;
    case EFFECT_PITCH_SLIDE_DOWN:
    case EFFECT_PITCH_SLIDE_UP:
      // slides=module: the pitch moves tick by tick instead (slides.cpp).
      if (!Plain && conversion.slides) break;
      pitch_slide(conversion, midi_channel, batch, cell.note, cell.effect, value);
      break;
    case EFFECT_VIBRATO:
      if (!Plain && conversion.slides) break;
      control_change(batch, midi_channel, CONTROLLER_MODULATION, value);
      break;
    case EFFECT_CHANNEL_VOLUME:
      // M00..M40 is the format's range; the same scale as the set-up's.
      // channelvolume=velocity: the tracker channel's own, for its next notes.
      if (!Plain && conversion.channel_velocity) {
        mix.tracker_volume_term[cell.channel] = static_cast<uint8_t>(std::clamp(2 * value - 1, 0, 127));
        break;
      }
      // Value 0 would give -1 and is held at 0; 32 gives 63, and 64 or more gives 127.
      set_channel_volume_term(mix, midi_channel, static_cast<uint8_t>(std::clamp(2 * value - 1, 0, 127)));
      send_channel_volume(mix, batch, midi_channel);
      break;
    case EFFECT_CHANNEL_VOLUME_SLIDE:
      if (!Plain && conversion.channel_velocity) {
        // Kept by tracker channel, not MIDI channel, and no event is sent here.
        mix.tracker_volume_term[cell.channel] = nibble_slide(mix.tracker_volume_term[cell.channel], value);
        break;
      }
      mix.channel_volume_term[midi_channel] = nibble_slide(mix.channel_volume_term[midi_channel], value);
      send_channel_volume(mix, batch, midi_channel);
      break;
    case EFFECT_PAN_SLIDE:
      send_pan(mix, batch, midi_channel, nibble_slide(mix.pan[midi_channel], value));
      break;
    case EFFECT_GLOBAL_VOLUME:
      // V00..V80 is the format's range.
      set_global_volume_term(mix, static_cast<uint8_t>(std::clamp(value - 1, 0, 127)));
      // The global term bears on every channel, so all volumes are sent again, not just this
      // cell's.
      send_global_volumes(conversion, batch);
      break;
    case EFFECT_GLOBAL_VOLUME_SLIDE:
      set_global_volume_term(mix, nibble_slide(mix.global_volume_term, value));
      send_global_volumes(conversion, batch);
      break;
    case EFFECT_SET_PAN:
      // Halving brings 0 to 255 into the controller's 0 to 127: 0x80 gives 64.
      send_pan(mix, batch, midi_channel, static_cast<uint8_t>(value / 2));
      break;
    case EFFECT_MIDI_MACRO:
      control_change(batch, midi_channel, CONTROLLER_BRIGHTNESS, value);
      break;
    default:
      break;  // every other effect converts to nothing; tempo is the player's (tempo events at their ticks)
  }
}

}  // namespace

void convert_effect(Conversion& conversion, const Cell& cell, int midi_channel, EventBatch& batch) {
  convert_effect_of<false>(conversion, cell, midi_channel, batch);
}

// Only for a conversion with velocity_notes, channel_velocity and slides all off: it doesn't test
// them, and would send channel volumes and bends regardless.
void convert_plain_effect(Conversion& conversion, const Cell& cell, int midi_channel, EventBatch& batch) {
  convert_effect_of<true>(conversion, cell, midi_channel, batch);
}

}  // namespace kelvano
