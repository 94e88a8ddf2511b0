/*
 * Writes delta times, and the first message of a batch that follows a long gap: the batch hands
 * over to the track's own cursor, then resumes after that message.
 */
#include <algorithm>

#include "base/bits.h"
#include "midi/track_body.h"

namespace kelvano {

void write_delta_time(TrackWriter& track, uint32_t ticks) {
  // Four bytes hold 28 bits; 200 ticks become 0x81 0x48.
  ticks &= MAX_DELTA;
  const size_t size = quantity_size(ticks);
  put_quantity(sink_room(track.sink, size), ticks, size);
  track.sink.used += size;
}

void write_event_time(TrackWriter& track, uint64_t at) {
  uint64_t delta = at > track.last_event_time ? at - track.last_event_time : 0;
  track.last_event_time = std::max(at, track.last_event_time);
  const uint32_t micros = track.last_tempo_micros;
  // A delta needs an event after it, so each full step repeats the tempo in force: MAX_DELTA + 5
  // gives MAX_DELTA, a tempo, then 5.
  for (; delta > MAX_DELTA; delta -= MAX_DELTA) {
    write_delta_time(track, MAX_DELTA);
    put_body(track, {0xFF, 0x51, 0x03, byte_of(micros, 2), byte_of(micros, 1), byte_of(micros, 0)});
  }
  write_delta_time(track, static_cast<uint32_t>(delta));
}

void batch_message_after_gap(EventBatch& batch, std::initializer_list<uint8_t> message) {
  ByteSink& sink = batch.track.sink;
  sink.used = batch_offset(batch);
  // An earlier time, whose difference wrapped in begin_batch, gets delta 0 here.
  write_event_time(batch.track, batch.at);
  put_body(batch.track, message);
  // The rest of the batch stands at this event's tick.
  batch.begin = batch.out = sink_room(sink, 4 * batch.max_events);
  // The message is already counted in the sink, so end_batch commits only events added later.
  batch.delta = 0;
  batch.gap_pending = false;
}

void batch_event_after_gap(EventBatch& batch, uint8_t status, uint8_t first, uint8_t second) {
  batch_message_after_gap(batch, {status, first, second});
}

void batch_short_event_after_gap(EventBatch& batch, uint8_t status, uint8_t data) {
  batch_message_after_gap(batch, {status, data});
}

void write_status(TrackWriter& track, uint8_t base, int midi_channel) {
  put_body(track, {status_of(base, midi_channel)});
}

}  // namespace kelvano
