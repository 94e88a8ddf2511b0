// The write cursor for channel messages, inline: the conversion writes most of
// the file's bytes through it, and a message at the tick of the one before
// costs one room check and one store of four bytes.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "base/bits.h"
#include "base/hot_path.h"
#include "base/lanes.h"

namespace kelvano {

// Room for `length` more bytes: flushes a file's buffer, grows a memory one, and
// recycles a discarding one. Throws error 9 when the file has outgrown its limit.
void make_room(ByteSink& sink, size_t length);

inline uint8_t* sink_room(ByteSink& sink, size_t length) {
  if (sink.used + length > sink.capacity) make_room(sink, length);
  return sink.buffer.data() + sink.used;
}

// The bytes of `ticks` (at most MAX_DELTA) as a variable-length quantity:
// how many, and the quantity put at `out`, seven bits a byte, the last one
// alone without bit 7.
inline size_t quantity_size(uint32_t ticks) {
  return ticks < (1u << 7) ? 1 : ticks < (1u << 14) ? 2 : ticks < (1u << 21) ? 3 : 4;
}
inline void put_quantity(uint8_t* out, uint32_t ticks, size_t size) {
  for (size_t k = size; k-- > 1;) *out++ = static_cast<uint8_t>(0x80 | ((ticks >> (7 * k)) & 0x7F));
  *out = static_cast<uint8_t>(ticks & 0x7F);
}

// An event's bytes from its status byte on, copied as they stand, at song
// time `at`. Inline: a file of tracks writes each event so. Most events are a
// few bytes long, and follow the one before by less than a quantity's reach
// (a track of a file of tracks by more than a byte's, as often as not): one
// room check, and the bytes copied one by one.
inline void write_raw_event(TrackWriter& track, uint64_t at, std::span<const uint8_t> event) {
  const uint64_t delta = at > track.last_event_time ? at - track.last_event_time : 0;
  if (delta > MAX_DELTA || event.size() > 8) return write_raw_event_in_full(track, at, event);
  const size_t time_size = delta < 0x80 ? 1 : quantity_size(static_cast<uint32_t>(delta));
  uint8_t* out = sink_room(track.sink, time_size + event.size());
  if (time_size == 1) out[0] = static_cast<uint8_t>(delta);
  else put_quantity(out, static_cast<uint32_t>(delta), time_size);
  out += time_size;
  if (event.size() == 3) {  // a note's, a controller's or a bend's: most events
    out[0] = event[0];
    out[1] = event[1];
    out[2] = event[2];
  } else {
    for (size_t i = 0; i < event.size(); ++i) out[i] = event[i];
  }
  track.sink.used += time_size + event.size();
  if (at > track.last_event_time) track.last_event_time = at;
}

// A data byte of 0x80 or more would read as a status byte.
inline uint8_t data_byte(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 127)); }
inline uint8_t status_of(uint8_t base, int midi_channel) { return static_cast<uint8_t>(base + (midi_channel & 0x0F)); }

// The events of one moment (a cell's, or any batch of them) written back to
// back: room for `max_events` is made once, and the delta to the moment is
// computed once, for the first event; every later one stands at the same tick.
// Nothing else may write to the track while a batch is open.
struct EventBatch {
  TrackWriter& track;
  uint64_t at;
  size_t max_events;
  uint8_t* begin;
  uint8_t* out;
  uint8_t delta;  // of the next event: the gap for the first, then 0
  bool gap_pending;  // the first event needs a delta of more than one byte
};

inline EventBatch begin_batch(TrackWriter& track, uint64_t at, size_t max_events) {
  const uint64_t delta = at - track.last_event_time;  // an earlier time wraps: a long gap
  uint8_t* out = sink_room(track.sink, 4 * max_events);
  return {track, at, max_events, out, out, static_cast<uint8_t>(delta), delta >= 0x80};
}

// True while `bytes` more fit the room the batch made: a batch that writes
// more events than it said overruns the buffer. Checked where assertions are on.
inline bool batch_has_room(const EventBatch& batch, size_t bytes) {
  return batch.out + bytes <= batch.begin + 4 * batch.max_events;
}

// The first event after a long gap, out of line; the batch goes on after it.
void batch_event_after_gap(EventBatch& batch, uint8_t status, uint8_t first, uint8_t second);
void batch_short_event_after_gap(EventBatch& batch, uint8_t status, uint8_t data);

KELVANO_ALWAYS_INLINE void batch_event(EventBatch& batch, uint8_t status, uint8_t first, uint8_t second) {
  assert(batch_has_room(batch, 4));
  if (batch.gap_pending) return batch_event_after_gap(batch, status, first, second);
  // Byte stores: the batch's cursor lives in a register, so nothing is reloaded.
  uint8_t* const out = batch.out;
  out[0] = batch.delta;
  out[1] = status;
  out[2] = first;
  out[3] = second;
  batch.out = out + 4;
  batch.delta = 0;
}

// A control change of `controller` on each of the 16 MIDI channels, channel
// 0 first, with the values given (each at most 127): the 64 bytes built in
// vector registers where the compiler offers them.
inline void batch_control_change_all(EventBatch& batch, uint8_t controller, const uint8_t (&values)[16]) {
#ifdef KELVANO_BYTE_LANES
  if (!batch.gap_pending) {
    assert(batch_has_room(batch, 64));
    constexpr ByteLanes STATUS = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7,
                                  0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF};
    const ByteLanes zero = {};
    const ByteLanes number = zero + controller;
    const ByteLanes value = load_lanes(values);
    // Bytes paired first (delta with status, controller with value), then the
    // pairs, so that every channel's four bytes stand together.
    const auto heads_low = (PairLanes)__builtin_shufflevector(zero, STATUS, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21,
                                                               6, 22, 7, 23);
    const auto heads_high = (PairLanes)__builtin_shufflevector(zero, STATUS, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13,
                                                                29, 14, 30, 15, 31);
    const auto tails_low = (PairLanes)__builtin_shufflevector(number, value, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21,
                                                               6, 22, 7, 23);
    const auto tails_high = (PairLanes)__builtin_shufflevector(number, value, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13,
                                                                29, 14, 30, 15, 31);
    uint8_t* const out = batch.out;
    store_lanes(out, (ByteLanes)__builtin_shufflevector(heads_low, tails_low, 0, 8, 1, 9, 2, 10, 3, 11));
    store_lanes(out + 16, (ByteLanes)__builtin_shufflevector(heads_low, tails_low, 4, 12, 5, 13, 6, 14, 7, 15));
    store_lanes(out + 32, (ByteLanes)__builtin_shufflevector(heads_high, tails_high, 0, 8, 1, 9, 2, 10, 3, 11));
    store_lanes(out + 48, (ByteLanes)__builtin_shufflevector(heads_high, tails_high, 4, 12, 5, 13, 6, 14, 7, 15));
    out[0] = batch.delta;
    batch.out = out + 64;
    batch.delta = 0;
    return;
  }
#endif
  for (int ch = 0; ch < 16; ++ch) batch_event(batch, status_of(0xB0, ch), controller, values[ch]);
}

// A message of one data byte (a program change): three bytes with its delta.
KELVANO_ALWAYS_INLINE void batch_short_event(EventBatch& batch, uint8_t status, uint8_t data) {
  assert(batch_has_room(batch, 3));
  if (batch.gap_pending) return batch_short_event_after_gap(batch, status, data);
  uint8_t* const out = batch.out;
  out[0] = batch.delta;
  out[1] = status;
  out[2] = data;
  batch.out = out + 3;
  batch.delta = 0;
}

// Where the batch's next event goes among the bytes of its sink's buffer.
inline size_t batch_offset(const EventBatch& batch) {
  return static_cast<size_t>(batch.out - batch.track.sink.buffer.data());
}

inline void end_batch(EventBatch& batch) {
  if (batch.out == batch.begin) return;
  batch.track.sink.used = batch_offset(batch);
  if (batch.at > batch.track.last_event_time) batch.track.last_event_time = batch.at;
}

// A channel message at song time `at` on its own: a batch of one.
inline void put_channel_event(TrackWriter& track, uint64_t at, uint8_t status, uint8_t first, uint8_t second) {
  EventBatch batch = begin_batch(track, at, 1);
  batch_event(batch, status, first, second);
  end_batch(batch);
}

inline void note_on(TrackWriter& track, uint64_t at, int midi_channel, int key, int velocity) {
  track.note_channels |= static_cast<uint16_t>(1u << (midi_channel & 0x0F));
  put_channel_event(track, at, status_of(0x90, midi_channel), data_byte(key), data_byte(velocity));
}

inline void note_off(TrackWriter& track, uint64_t at, int midi_channel, int key) {
  put_channel_event(track, at, status_of(0x80, midi_channel), data_byte(key), 0);
}

inline void control_change(TrackWriter& track, uint64_t at, int midi_channel, int controller, int value) {
  if ((controller & 0xFF) == 0) return;
  put_channel_event(track, at, status_of(0xB0, midi_channel), data_byte(controller), data_byte(value));
}

inline void pitch_bend(TrackWriter& track, uint64_t at, int midi_channel, uint16_t bend) {
  const uint32_t clean = bit_clear(bit_clear(bend, 7), 15);
  put_channel_event(track, at, status_of(0xE0, midi_channel), byte_of(clean, 1), byte_of(clean, 0));
}

KELVANO_ALWAYS_INLINE void note_on(EventBatch& batch, int midi_channel, int key, int velocity) {
  batch.track.note_channels |= static_cast<uint16_t>(1u << (midi_channel & 0x0F));
  batch_event(batch, status_of(0x90, midi_channel), data_byte(key), data_byte(velocity));
}

KELVANO_ALWAYS_INLINE void note_off(EventBatch& batch, int midi_channel, int key) {
  batch_event(batch, status_of(0x80, midi_channel), data_byte(key), 0);
}

KELVANO_ALWAYS_INLINE void control_change(EventBatch& batch, int midi_channel, int controller, int value) {
  if ((controller & 0xFF) == 0) return;
  batch_event(batch, status_of(0xB0, midi_channel), data_byte(controller), data_byte(value));
}

// Controller 0, which control_change leaves out: the bank the next program
// change chooses from.
inline void bank_select(EventBatch& batch, int midi_channel, int bank) {
  batch_event(batch, status_of(0xB0, midi_channel), CONTROLLER_BANK_SELECT, data_byte(bank));
}

KELVANO_ALWAYS_INLINE void program_change(EventBatch& batch, int midi_channel, int program) {
  batch_short_event(batch, status_of(0xC0, midi_channel), data_byte(program));
}

KELVANO_ALWAYS_INLINE void pitch_bend(EventBatch& batch, int midi_channel, uint16_t bend) {
  const uint32_t clean = bit_clear(bit_clear(bend, 7), 15);
  batch_event(batch, status_of(0xE0, midi_channel), byte_of(clean, 1), byte_of(clean, 0));
}

}  // namespace kelvano
