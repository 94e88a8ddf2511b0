#include "convert/convert.h"

namespace kelvano {

namespace {

constexpr int VELOCITY = 127;
constexpr uint8_t HIGHEST_KEY = 119;

bool is_volume(uint8_t byte) { return byte <= 64; }
bool is_pan(uint8_t byte) { return byte >= 128 && byte <= 192; }

// Volume-column bytes 65..127 and 193..255 are volume-column effects, which
// are not converted.
void convert_volume_column(Conversion& conversion, int midi_channel, uint64_t at, uint8_t volume) {
  MixState& mix = conversion.mix;
  if (is_pan(volume)) {
    send_pan(mix, conversion.track, at, midi_channel, twice_less_one(volume));
  } else if (is_volume(volume) && volume != mix.last_volume[midi_channel]) {
    set_note_volume_term(mix, midi_channel, twice_less_one(volume));
    send_channel_volume(mix, conversion.track, at, midi_channel);
  }
}

}  // namespace

void convert_cell(Conversion& conversion, int midi_channel, int tracker_channel, uint64_t at,
                  uint8_t note, uint8_t volume, uint8_t command, uint8_t value) {
  TrackWriter& track = conversion.track;
  if (note == NOTE_OFF) {
    note_off(track, at, midi_channel, tracker_channel);
    convert_volume_column(conversion, midi_channel, at, volume);
    return;
  }
  if (note != NO_NOTE) {
    note_off(track, at, midi_channel, tracker_channel);
    // 120..253 is the format's note fade, and no MIDI key: no note starts.
    if (note <= HIGHEST_KEY) note_on(track, at, midi_channel, tracker_channel, note, VELOCITY);
  }
  convert_volume_column(conversion, midi_channel, at, volume);
  convert_effect(conversion, midi_channel, at, note, command, value);
  if (is_volume(volume) || is_pan(volume)) conversion.mix.last_volume[midi_channel] = volume;
}

void dispatch_cell(Conversion& conversion, const Cell& cell, uint64_t at) {
  convert_cell(conversion, conversion.map.midi_channel[cell.channel], cell.channel, at, cell.note, cell.volume,
               cell.command, cell.value);
}

}  // namespace kelvano
