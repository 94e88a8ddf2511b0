// Inside the MIDI writer: appending bytes to the file, counted as track body or not.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "midi/midi.h"

namespace kelvano {

inline constexpr size_t SINK_BUFFER_SIZE = 1 << 18;

// Room for `length` more bytes: flushes a file's buffer, grows a memory one, and
// recycles a discarding one. Throws error 9 when the file would outgrow its limit.
void make_room(ByteSink& sink, size_t length);

inline uint8_t* sink_room(ByteSink& sink, size_t length) {
  if (sink.used + length > sink.buffer.size()) make_room(sink, length);
  return sink.buffer.data() + sink.used;
}

// Appends bytes that are not counted as track body (the prologue).
inline void sink_put(ByteSink& sink, const uint8_t* data, size_t length) {
  if (length == 0) return;
  std::memcpy(sink_room(sink, length), data, length);
  sink.used += length;
}

inline void put_body(TrackWriter& track, std::initializer_list<uint8_t> bytes) {
  sink_put(track.sink, bytes.begin(), bytes.size());
  track.track_bytes += bytes.size();
}

inline void put_body(TrackWriter& track, std::string_view text) {
  sink_put(track.sink, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  track.track_bytes += text.size();
}

// A channel message at song time `at`: its delta, status and two data bytes.
// Most deltas are one byte, which takes the short way in one store.
inline void put_channel_event(TrackWriter& track, uint64_t at, uint8_t status, uint8_t first, uint8_t second) {
  if (at >= track.last_event_time && at - track.last_event_time < 0x80) {
    uint8_t* out = sink_room(track.sink, 4);
    out[0] = static_cast<uint8_t>(at - track.last_event_time);
    out[1] = status;
    out[2] = first;
    out[3] = second;
    track.sink.used += 4;
    track.last_event_time = at;
    track.track_bytes += 4;
    return;
  }
  write_event_time(track, at);
  put_body(track, {status, first, second});
}

}  // namespace kelvano
