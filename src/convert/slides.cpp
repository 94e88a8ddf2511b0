// slides=module: pitch slides, tone portamento and vibrato as the module
// plays them, a bend every tick that the pitch moves. Amounts are the
// module's own: 64ths of a semitone with linear slides, else periods (of
// Impulse Tracker's scale, four to a ProTracker period).
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "base/bits.h"
#include "convert/conversion.h"
#include "player/schedule.h"
#include "song/effects.h"

namespace kelvano {

namespace {

constexpr int BEND_RANGE_SEMITONES = 12;
constexpr int STEPS = 64;  // a semitone's 64ths, the finest a module slides by
constexpr double RANGE_STEPS = BEND_RANGE_SEMITONES * STEPS;
constexpr uint16_t CENTRE = 8192;
constexpr uint16_t HIGHEST_BEND = 16383;
constexpr int HIGHEST_MIDI_KEY = 127;
// A pitch further than this from its key is struck again nearer it, so that
// the bend keeps a semitone for a vibrato around it.
constexpr double RESTRIKE_STEPS = RANGE_STEPS - STEPS;

constexpr int CONTROLLER_RPN_MSB = 101;
constexpr int CONTROLLER_RPN_LSB = 100;
constexpr int CONTROLLER_DATA_ENTRY = 6;
constexpr int CONTROLLER_DATA_ENTRY_LSB = 38;

// Where the period of C-5 is 1712 (ProTracker's 428) for a sample of 8363 Hz.
constexpr double C5_PERIOD = 1712.0;
constexpr double C5_RATE = 8363.0;
constexpr double LOWEST_PERIOD = 1.0;
constexpr double HIGHEST_PERIOD = 1 << 20;

// Volume-column pitch moves, as the loaders map them onto Impulse Tracker's
// ranges: slides down and up (x 4, as E and F of 4x), tone portamento at
// the speeds of COLUMN_PORTAMENTO_SPEEDS, vibrato at a depth.
constexpr uint8_t COLUMN_SLIDE_DOWN = 105, COLUMN_SLIDE_UP = 115, COLUMN_PORTA = 193, COLUMN_VIBRATO = 203;

// A vibrato's depth nibble in the module's amounts: ProTracker's two periods
// a step (eight of the scale here), a fine vibrato's a quarter of that.
constexpr int VIBRATO_DEPTH = 8;
constexpr int FINE_VIBRATO_DEPTH = 2;
constexpr int VIBRATO_POSITIONS = 64;  // a cycle of the wave

bool amiga(const Conversion& conversion) { return !conversion.module.linear_slides; }

double period_of(double base, double steps) { return base * std::exp2(-steps / (12.0 * STEPS)); }
double steps_of(double base, double period) { return 12.0 * STEPS * std::log2(base / period); }

// Rounded as std::lround rounds, half away from zero, but inline: a bend is
// written at every tick of a slide, and the library call cost the printed
// section a fortieth of its instructions. The value is held within a step of
// the bend's range first (NaN below it), where the rounding by hand is exact.
uint16_t bend_of(double steps) {
  double value = CENTRE + steps * CENTRE / RANGE_STEPS;
  if (!(value >= -1.0)) value = -1.0;
  if (value > HIGHEST_BEND + 1.0) value = HIGHEST_BEND + 1.0;
  long rounded = static_cast<long>(value);  // toward zero
  const double rest = value - static_cast<double>(rounded);
  if (rest >= 0.5) ++rounded;
  if (rest <= -0.5) --rounded;
  return static_cast<uint16_t>(std::clamp(rounded, 0L, static_cast<long>(HIGHEST_BEND)));
}

// Bends where a bend of `steps` from the key is not written already.
void write_bend(Conversion& conversion, EventBatch& batch, int midi_channel, double steps) {
  const uint16_t bend = bend_of(steps);
  uint16_t& written = conversion.pitch.bend_written[static_cast<size_t>(midi_channel)];
  if (written == bend) return;
  written = bend;
  // pitch_bend takes the message's low seven bits in bits 8..14.
  pitch_bend(batch, midi_channel, static_cast<uint16_t>((bend & 0x7F) << 8 | bend >> 7));
}

uint64_t bit_of(int tracker_channel) { return uint64_t{1} << tracker_channel; }

bool sounds(const Conversion& conversion, int tracker_channel) {
  return conversion.pitch.channels[static_cast<size_t>(tracker_channel)].bends &&
         conversion.notes.sounding[tracker_channel] && !conversion.notes.ended[tracker_channel];
}

// The rate of the sample that the channel's instrument plays `note` with; C-5's
// standard where the module names none.
double note_rate(const Conversion& conversion, int tracker_channel, uint8_t note, uint8_t& played) {
  played = note;
  const Song& module = conversion.module;
  const int instrument = conversion.notes.instrument[tracker_channel];
  if (instrument < 1 || static_cast<size_t>(instrument) > module.instruments.size() || note >= KIT_NOTES)
    return C5_RATE;
  const NoteSample entry = module.instruments[static_cast<size_t>(instrument - 1)].notes[note];
  if (entry.note < KIT_NOTES) played = entry.note;
  if (entry.sample == 0 || entry.sample > module.samples.size()) return C5_RATE;
  const uint32_t rate = module.samples[entry.sample - 1].c5_speed;
  return rate == 0 ? C5_RATE : rate;
}

void slide_by(const Conversion& conversion, ChannelPitch& pitch, double amount) {
  if (!amiga(conversion)) {
    pitch.offset += amount;
    return;
  }
  pitch.period = std::clamp(pitch.period - amount, LOWEST_PERIOD, HIGHEST_PERIOD);
  pitch.offset = steps_of(pitch.base_period, pitch.period);
}

void slide_toward_target(const Conversion& conversion, ChannelPitch& pitch) {
  if (!amiga(conversion)) {
    pitch.offset = pitch.offset < pitch.target ? std::min(pitch.offset + pitch.porta, pitch.target)
                                               : std::max(pitch.offset - pitch.porta, pitch.target);
    return;
  }
  const double goal = period_of(pitch.base_period, pitch.target);
  pitch.period = pitch.period > goal ? std::max(pitch.period - pitch.porta, goal) : std::min(pitch.period + pitch.porta, goal);
  pitch.offset = steps_of(pitch.base_period, pitch.period);
}

// The vibrato's part of the pitch at its position: up in the wave's first half.
double vibrato_steps(const Conversion& conversion, const ChannelPitch& pitch) {
  const double wave = std::sin(2 * std::numbers::pi * pitch.vibrato_position / VIBRATO_POSITIONS);
  const double depth = wave * pitch.vibrato_depth;
  if (!amiga(conversion)) return depth;
  return steps_of(pitch.period, std::clamp(pitch.period - depth, LOWEST_PERIOD, HIGHEST_PERIOD));
}

// Past the bend range's room the note goes on from a key nearer its pitch:
// its bend, then the note, its pitch where it was.
void strike_nearer(Conversion& conversion, int tracker_channel, ChannelPitch& pitch, EventBatch& batch) {
  NoteState& notes = conversion.notes;
  const int old_key = notes.last_key[tracker_channel];
  const int key = std::clamp(old_key + static_cast<int>(std::lround(pitch.offset / STEPS)), 0, HIGHEST_MIDI_KEY);
  const int shift = key - old_key;
  if (shift == 0) return;
  const int midi_channel = notes.last_channel[tracker_channel];
  const SampleEnds::Pending end = conversion.ends.by_channel[tracker_channel];
  stop_note(conversion, tracker_channel, midi_channel, batch);
  pitch.offset -= shift * STEPS;
  pitch.target -= shift * STEPS;
  pitch.note = static_cast<uint8_t>(std::clamp(pitch.note + shift, 0, 255));
  if (amiga(conversion)) pitch.base_period = period_of(pitch.base_period, shift * STEPS);
  write_bend(conversion, batch, midi_channel, pitch.offset + pitch.vibrato_offset);
  start_note(conversion, tracker_channel, midi_channel, batch, static_cast<uint8_t>(key), pitch.velocity);
  // The note struck again ends where its sample would have.
  SampleEnds::Pending& pending = conversion.ends.by_channel[tracker_channel];
  if (end.waiting && !pending.waiting) {
    pending = end;
    ++conversion.ends.waiting;
  }
}

// The bend of the channel's pitch now, or its note struck nearer it.
void write_pitch(Conversion& conversion, int tracker_channel, ChannelPitch& pitch, EventBatch& batch) {
  if (std::abs(pitch.offset) > RESTRIKE_STEPS) strike_nearer(conversion, tracker_channel, pitch, batch);
  write_bend(conversion, batch, conversion.notes.last_channel[tracker_channel], pitch.offset + pitch.vibrato_offset);
}

// A pitch slide of the vocabulary's value form: on each later tick, or at
// once where fine (Fx, 4x a 64th or period) or extra fine (Ex).
void take_slide(Conversion& conversion, ChannelPitch& pitch, uint8_t value, int sign, bool& moved_now) {
  value = remembered(value, pitch.slide_memory);
  const int high = nibble_of(value, 1), low = nibble_of(value, 0);
  if (high == 0xF || high == 0xE) {
    slide_by(conversion, pitch, sign * (high == 0xF ? 4 : 1) * low);
    moved_now = true;
    return;
  }
  pitch.slide = sign * 4 * value;
}

void take_vibrato(ChannelPitch& pitch, int speed, int depth, int depth_unit) {
  if (speed != 0) pitch.speed_memory = speed;
  if (depth != 0) pitch.depth_memory = depth * depth_unit;
  pitch.vibrato_speed = pitch.speed_memory;
  pitch.vibrato_depth = pitch.depth_memory;
}

void take_column_moves(Conversion& conversion, ChannelPitch& pitch, uint8_t volume, bool& moved_now) {
  if (volume >= COLUMN_SLIDE_DOWN && volume < COLUMN_SLIDE_UP + 10) {
    const bool up = volume >= COLUMN_SLIDE_UP;
    const int x = volume - (up ? COLUMN_SLIDE_UP : COLUMN_SLIDE_DOWN);
    take_slide(conversion, pitch, static_cast<uint8_t>(4 * x), up ? 1 : -1, moved_now);
  } else if (volume >= COLUMN_PORTA && volume < COLUMN_PORTA + 10) {
    pitch.porta = 4 * remembered(COLUMN_PORTAMENTO_SPEEDS[volume - COLUMN_PORTA], pitch.porta_memory);
  } else if (volume >= COLUMN_VIBRATO && volume < COLUMN_VIBRATO + 10) {
    take_vibrato(pitch, 0, volume - COLUMN_VIBRATO, VIBRATO_DEPTH);
  }
}

}  // namespace

void setup_song_channels(Conversion& conversion) {
  setup_channels(conversion);
  setup_instruments(conversion);
}

void centre_bend(Conversion& conversion, EventBatch& batch, int midi_channel) {
  if (midi_channel == PERCUSSION_MIDI_CHANNEL) return;
  bool& ranged = conversion.pitch.range_set[static_cast<size_t>(midi_channel)];
  if (!ranged) {
    // Once, before the channel's first note: in a file of tracks, in that note's track.
    ranged = true;
    control_change(batch, midi_channel, CONTROLLER_RPN_MSB, 0);
    control_change(batch, midi_channel, CONTROLLER_RPN_LSB, 0);
    control_change(batch, midi_channel, CONTROLLER_DATA_ENTRY, BEND_RANGE_SEMITONES);
    control_change(batch, midi_channel, CONTROLLER_DATA_ENTRY_LSB, 0);
  }
  write_bend(conversion, batch, midi_channel, 0);
}

void pitch_note_started(Conversion& conversion, const Cell& cell, int midi_channel, uint8_t velocity, bool bends) {
  ChannelPitch& pitch = conversion.pitch.channels[cell.channel];
  pitch.bends = bends && midi_channel != PERCUSSION_MIDI_CHANNEL;
  pitch.note = cell.note;
  pitch.velocity = velocity;
  pitch.offset = pitch.target = pitch.vibrato_offset = 0;
  pitch.slide = pitch.porta = pitch.vibrato_depth = pitch.vibrato_position = 0;
  conversion.pitch.moving &= ~bit_of(cell.channel);
  if (!amiga(conversion)) return;
  uint8_t played = cell.note;
  const double rate = note_rate(conversion, cell.channel, cell.note, played);
  pitch.base_period = pitch.period = C5_PERIOD * C5_RATE / rate * std::exp2(-(played - 60) / 12.0);
}

Glide glide_to_note(Conversion& conversion, const Cell& cell) {
  if (cell.note >= KIT_NOTES || !sounds(conversion, cell.channel)) return Glide::NONE;
  const bool column = cell.has_volume && cell.volume >= COLUMN_PORTA && cell.volume < COLUMN_PORTA + 10;
  if (cell.effect != EFFECT_TONE_PORTAMENTO && cell.effect != EFFECT_PORTAMENTO_VOLUME_SLIDE && !column)
    return Glide::NONE;
  ChannelPitch& pitch = conversion.pitch.channels[cell.channel];
  pitch.target = (cell.note - pitch.note) * STEPS;
  // An instrument named with it gives the sounding sample its volume (and its
  // envelopes) anew, as a strike would.
  return cell.instrument != 0 ? Glide::STRIKES : Glide::BENDS;
}

void glide_struck(Conversion& conversion, const Cell& cell, uint8_t velocity) {
  conversion.pitch.channels[cell.channel].velocity = velocity;
}

void take_pitch_moves(Conversion& conversion, const Cell& cell, EventBatch& batch) {
  if (!sounds(conversion, cell.channel)) return;
  ChannelPitch& pitch = conversion.pitch.channels[cell.channel];
  bool moved_now = false;
  if (cell.has_volume) take_column_moves(conversion, pitch, cell.volume, moved_now);
  const int x = nibble_of(cell.value, 1), y = nibble_of(cell.value, 0);
  switch (cell.effect) {
    case EFFECT_PITCH_SLIDE_DOWN: take_slide(conversion, pitch, cell.value, -1, moved_now); break;
    case EFFECT_PITCH_SLIDE_UP: take_slide(conversion, pitch, cell.value, 1, moved_now); break;
    case EFFECT_TONE_PORTAMENTO: pitch.porta = 4 * remembered(cell.value, pitch.porta_memory); break;
    case EFFECT_PORTAMENTO_VOLUME_SLIDE: pitch.porta = 4 * pitch.porta_memory; break;
    case EFFECT_VIBRATO: take_vibrato(pitch, x, y, VIBRATO_DEPTH); break;
    case EFFECT_FINE_VIBRATO: take_vibrato(pitch, x, y, FINE_VIBRATO_DEPTH); break;
    case EFFECT_VIBRATO_VOLUME_SLIDE: take_vibrato(pitch, 0, 0, VIBRATO_DEPTH); break;
    default: break;
  }
  if (moved_now) write_pitch(conversion, cell.channel, pitch, batch);
  if (pitch.slide != 0 || pitch.porta != 0 || pitch.vibrato_depth != 0) conversion.pitch.moving |= bit_of(cell.channel);
}

void move_pitches(Conversion& conversion, uint64_t at) {
  for (uint64_t bits = conversion.pitch.moving; bits != 0; bits &= bits - 1) {
    const int channel = std::countr_zero(bits);
    ChannelPitch& pitch = conversion.pitch.channels[static_cast<size_t>(channel)];
    if (!sounds(conversion, channel)) {
      conversion.pitch.moving &= ~bit_of(channel);
      continue;
    }
    if (conversion.owners.on) mark_owner(conversion, conversion.track.sink.used, conversion.notes.instrument[channel]);
    EventBatch batch = begin_batch(conversion.track, at, 4);
    if (pitch.slide != 0) slide_by(conversion, pitch, pitch.slide);
    if (pitch.porta != 0) slide_toward_target(conversion, pitch);
    if (pitch.vibrato_depth != 0) {
      pitch.vibrato_offset = vibrato_steps(conversion, pitch);
      pitch.vibrato_position = (pitch.vibrato_position + pitch.vibrato_speed) % VIBRATO_POSITIONS;
    } else {
      pitch.vibrato_offset = 0;
      if (pitch.slide == 0 && pitch.porta == 0) conversion.pitch.moving &= ~bit_of(channel);  // back from a vibrato
    }
    write_pitch(conversion, channel, pitch, batch);
    end_batch(batch);
  }
}

void end_row_moves(Conversion& conversion) {
  for (uint64_t bits = conversion.pitch.moving; bits != 0; bits &= bits - 1) {
    const int channel = std::countr_zero(bits);
    ChannelPitch& pitch = conversion.pitch.channels[static_cast<size_t>(channel)];
    pitch.slide = pitch.porta = pitch.vibrato_depth = 0;
    if (pitch.vibrato_offset == 0) conversion.pitch.moving &= ~bit_of(channel);
  }
}

}  // namespace kelvano
