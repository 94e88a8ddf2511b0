/*
 * Keeps the mixing state of the MIDI channels and turns it into controller and bend events. Volume
 * is split into global, channel and note terms; the setters store a term without writing anything,
 * and the send functions combine the terms into controller 7 when called. Bends likewise have a
 * position and a last written value, so that a return to centre can be left out where it isn't
 * needed. setup_channels loads the module's opening values before any notes are converted.
 */
#include <algorithm>
#include <cstring>

#include "base/lanes.h"
#include "convert/conversion.h"

namespace kelvano {

// Position and written bend start equal at the centre, so return_bend stays silent until a bend
// has gone out. Expression starts at full, so a first request for full writes nothing.
MixState::MixState() {
  bend_position.fill(BEND_CENTRE);
  bend_written.fill(BEND_CENTRE);
  last_volume.fill(NO_VOLUME);
  expression.fill(FULL_EXPRESSION);
}

// Copies the sound options into flags of the conversion's own. cell_events adds up the event
// counts for one cell: a base, plus a share for each option that can add events. Retrigger and
// merge share one allowance, so having both on adds it once.
Conversion::Conversion(const Song& played_module, const Settings& run_settings, TrackWriter& track_writer,
                       const Reporter& run_reporter)
    : module(played_module),
      settings(run_settings),
      map(run_settings.channels),
      track(track_writer),
      reporter(run_reporter),
      instruments_active(run_settings.instruments.any || run_settings.instruments.any_moved ||
                         !run_settings.instruments.kits.empty() || reads_note_samples(run_settings.sound) ||
                         run_settings.sound.overlaps_retrigger || run_settings.sound.overlaps_merge ||
                         run_settings.sound.channel_volume_velocity || run_settings.sound.cuts_end ||
                         run_settings.sound.slides_module),
      follow_notes(run_settings.sound.ends_sample || run_settings.sound.overlaps_retrigger ||
                   run_settings.sound.overlaps_merge || run_settings.sound.cuts_end),
      velocity_notes(run_settings.sound.velocity_volume),
      channel_velocity(run_settings.sound.channel_volume_velocity),
      bends_return(run_settings.sound.bends_return),
      cuts_end(run_settings.sound.cuts_end),
      merge(run_settings.sound.overlaps_merge),
      slides(run_settings.sound.slides_module),
      retrigger(run_settings.sound.overlaps_retrigger),
      ends_sample(run_settings.sound.ends_sample),
      notemap(run_settings.sound.notemap_instrument),
      reads_samples(reads_note_samples(run_settings.sound)),
      cell_events(MAX_CELL_EVENTS + (run_settings.instruments.any ? PROGRAM_EVENTS : 0) +
                  (run_settings.instruments.any_bank ? BANK_EVENTS : 0) +
                  (run_settings.sound.bends_return ? BEND_EVENTS : 0) +
                  (run_settings.sound.overlaps_retrigger || run_settings.sound.overlaps_merge ? RETRIGGER_EVENTS : 0) +
                  (run_settings.sound.velocity_volume ? VELOCITY_EVENTS : 0) +
                  (run_settings.sound.slides_module ? SLIDE_EVENTS : 0)) {
  // One entry per MIDI channel and key, at channel * 128 + key: channel 2, key 60 is entry 316.
  // write_late_ends takes the index apart the same way. Without merging the table is not sized
  // here.
  if (merge) merged.keys.resize(size_t{MIDI_CHANNELS} * 128);
}

// Leaves bend_written alone, so return_bend can still tell that the last bend sent was off centre.
void reset_bend_positions(MixState& mix) { mix.bend_position.fill(BEND_CENTRE); }

// Takes effect at the next volume send, as do the two setters below; the terms are meant to lie in
// 0..127.
void set_note_volume_term(MixState& mix, int midi_channel, uint8_t value) {
  mix.note_volume_term[midi_channel] = value;
}

void set_channel_volume_term(MixState& mix, int midi_channel, uint8_t value) {
  mix.channel_volume_term[midi_channel] = value;
}

void set_global_volume_term(MixState& mix, uint8_t value) { mix.global_volume_term = value; }

// Maps a tracker's 0..64 onto MIDI's 0..127: 32 gives 63 and 64 gives 127. Zero wraps to 255 and
// is caught as 0; 100 gives 199, which is capped at 127.
uint8_t twice_less_one(uint8_t byte) {
  const auto result = static_cast<uint8_t>(2 * byte - 1);
  if (result == 255) return 0;
  return std::min<uint8_t>(result, 127);
}

// The terms add up as g + c + n - 254, so a term of 127 takes nothing off: 127, 100 and 90 give
// 63. Read as signed bytes, terms of 128 and up turn negative and bring the result to 0.
int channel_volume_value(const MixState& mix, int midi_channel) {
  const int g = static_cast<int8_t>(mix.global_volume_term);
  const int c = static_cast<int8_t>(mix.channel_volume_term[midi_channel]);
  const int n = static_cast<int8_t>(mix.note_volume_term[midi_channel]);
  int v = g - (127 - (c - (127 - n)));
  // Without branches: on random volumes a clamp's branch is missed every other time.
  v &= ~(v >> 31);
  // A full 127 goes out as 126, the one value changed here; the lanes version must do the same.
  return v - (v == 127);
}

void send_channel_volume(MixState& mix, EventBatch& batch, int midi_channel) {
  mix.volume_written[midi_channel] = true;
  control_change(batch, midi_channel, CONTROLLER_VOLUME, channel_volume_value(mix, midi_channel));
}

// A repeated value writes no event, so expression must change through here or the stored value no
// longer matches what was sent.
void send_expression(MixState& mix, EventBatch& batch, int midi_channel, uint8_t value) {
  if (mix.expression[midi_channel] == value) return;
  mix.expression[midi_channel] = value;
  control_change(batch, midi_channel, CONTROLLER_EXPRESSION, value);
}

// Gives the same values as channel_volume_value, for all channels at once where byte lanes are
// available and the terms are in range; otherwise the loop at the end works them out one by one.
void all_channel_volume_values(const MixState& mix, uint8_t (&values)[MIDI_CHANNELS]) {
#ifdef KELVANO_BYTE_LANES
  const ByteLanes channel = load_lanes(mix.channel_volume_term.data());
  const ByteLanes note = load_lanes(mix.note_volume_term.data());
  const ByteLanes either = channel | note;
  uint64_t halves[2];
  // Viewed as two 64-bit words, one mask finds a top bit set in any of the terms.
  std::memcpy(halves, &either, sizeof halves);
  // Terms stay within 0..127; the sums below hold only there.
  if (((halves[0] | halves[1]) & 0x8080808080808080u) == 0 && mix.global_volume_term < 128) {
    // g + c + n - 254 at least 0 is c + n less (254 - g), saturating.
    const ByteLanes sum = channel + note;
    // With g = 127 the floor is 127, so c = 100 and n = 90 sum to 190 and leave 63. The sum is at
    // most 254 and fits its byte.
    const auto floor = static_cast<uint8_t>(254 - mix.global_volume_term);
    ByteLanes v = sum > floor ? sum - floor : 0;
    v += (ByteLanes)(v == 127);  // a true lane is all ones: 127 becomes 126
    store_lanes(values, v);
    return;
  }
#endif
  for (int ch = 0; ch < MIDI_CHANNELS; ++ch) values[ch] = static_cast<uint8_t>(channel_volume_value(mix, ch));
}

void send_all_volumes(MixState& mix, EventBatch& batch) {
  mix.volume_written.fill(true);
  uint8_t values[MIDI_CHANNELS];
  all_channel_volume_values(mix, values);
  batch_control_change_all(batch, CONTROLLER_VOLUME, values);
}

void send_pan(MixState& mix, EventBatch& batch, int midi_channel, uint8_t value) {
  mix.pan[midi_channel] = value;
  control_change(batch, midi_channel, CONTROLLER_PAN, value);
}

void send_bend(MixState& mix, EventBatch& batch, int midi_channel) {
  mix.bend_written[midi_channel] = mix.bend_position[midi_channel];
  pitch_bend(batch, midi_channel, mix.bend_position[midi_channel]);
}

void return_bend(MixState& mix, EventBatch& batch, int midi_channel) {
  // Tests what was written, not the position: a position that moved but was never sent needs no
  // event.
  if (mix.bend_written[midi_channel] == BEND_CENTRE) return;
  mix.bend_position[midi_channel] = BEND_CENTRE;
  send_bend(mix, batch, midi_channel);
}

void send_pan(MixState& mix, TrackWriter& track, uint64_t at, int midi_channel, uint8_t value) {
  EventBatch batch = begin_batch(track, at, 1);
  send_pan(mix, batch, midi_channel, value);
  end_batch(batch);
}

void setup_channels(Conversion& conversion) {
  const Song& module = conversion.module;
  // Maps 1..128 onto 0..127; 0 wraps to 255, whose top bit the next line catches.
  auto g = static_cast<uint8_t>(module.global_volume - 1);
  if (g & 0x80) g = 0;  // global volume 0, or above the format's 128
  for (int ch = 0; ch < TRACKER_CHANNELS; ++ch)
    send_pan(conversion.mix, conversion.track, 0, conversion.map.midi_channel[ch],
             twice_less_one(module.channel_pans[ch]));
  // Stores terms without sending volume. Where tracker channels share a MIDI channel, the
  // highest-numbered one's value stands, as with the pans above.
  for (int ch = 0; ch < TRACKER_CHANNELS; ++ch)
    set_channel_volume_term(conversion.mix, conversion.map.midi_channel[ch],
                            twice_less_one(module.channel_volumes[ch]));
  set_global_volume_term(conversion.mix, g);
  // velocity=volume: notes carry their own volume; controller 7 the rest.
  if (conversion.velocity_notes) conversion.mix.note_volume_term.fill(127);
  // channelvolume=velocity: notes carry their tracker channel's volume too.
  if (conversion.channel_velocity) {
    for (int ch = 0; ch < TRACKER_CHANNELS; ++ch)
      conversion.mix.tracker_volume_term[ch] = twice_less_one(module.channel_volumes[ch]);
    // 127 is the neutral term, so the channel's volume is not counted again in controller 7.
    conversion.mix.channel_volume_term.fill(127);
  }
}

}  // namespace kelvano
