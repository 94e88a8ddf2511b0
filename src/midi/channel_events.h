// The write cursor for channel messages, inline: the conversion writes most of
// the file's bytes through it, and a message at the tick of the one before
// costs one room check and one store of four bytes.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "bits/bits.h"

namespace kelvano {

// Room for `length` more bytes: flushes a file's buffer, grows a memory one, and
// recycles a discarding one. Throws error 9 when the file would outgrow its limit.
void make_room(ByteSink& sink, size_t length);

inline uint8_t* sink_room(ByteSink& sink, size_t length) {
  if (sink.used + length > sink.capacity) make_room(sink, length);
  return sink.buffer.data() + sink.used;
}

// A data byte of 0x80 or more would read as a status byte.
inline uint8_t data_byte(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 127)); }
inline uint8_t status_of(uint8_t base, int midi_channel) { return static_cast<uint8_t>(base + (midi_channel & 0x0F)); }

// The message after a delta of more than one byte (or before the last event's time).
void put_channel_event_after_gap(TrackWriter& track, uint64_t at, uint8_t status, uint8_t first, uint8_t second);

// A channel message at song time `at`: its delta, status and two data bytes.
inline void put_channel_event(TrackWriter& track, uint64_t at, uint8_t status, uint8_t first, uint8_t second) {
  // An earlier time wraps around to a large delta, and takes the long way too.
  const uint64_t delta = at - track.last_event_time;
  if (delta >= 0x80) return put_channel_event_after_gap(track, at, status, first, second);
  uint8_t* out = sink_room(track.sink, 4);
  if constexpr (std::endian::native == std::endian::little) {
    // The four bytes as one word, in the order they stand in the file.
    const uint32_t word = static_cast<uint32_t>(delta) | static_cast<uint32_t>(status) << 8 |
                          static_cast<uint32_t>(first) << 16 | static_cast<uint32_t>(second) << 24;
    std::memcpy(out, &word, 4);
  } else {
    out[0] = static_cast<uint8_t>(delta);
    out[1] = status;
    out[2] = first;
    out[3] = second;
  }
  track.sink.used += 4;
  track.last_event_time = at;
}

inline void note_on(TrackWriter& track, uint64_t at, int midi_channel, int key, int velocity) {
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

}  // namespace kelvano
