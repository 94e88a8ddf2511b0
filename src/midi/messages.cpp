/*
 * Places events in a track by writing the ticks since the previous one, then the event's bytes.
 * write_event_time turns absolute song time into deltas against last_event_time, and
 * write_delta_time emits each as a variable-length quantity packed by to_var_len. The batch
 * functions take the same route once the batch's cursor is handed back to the sink.
 */
#include <algorithm>

#include "base/bits.h"
#include "midi/track_body.h"

namespace kelvano {

uint32_t to_var_len(uint32_t number) {
  uint32_t result = 0;
  for (int group = 0; group < 4; ++group)
    for (int bit = 0; bit < 7; ++bit)
      if (bit_test(number, 7 * group + bit)) result = bit_set(result, 8 * group + bit);
  // Lower bytes are marked even when their seven bits are zero, so write_delta_time's test for
  // nonzero bytes cannot drop one from the middle: 16384 spreads to 0x010000 and becomes 0x818000.
  if (byte_of(result, 3) != 0) result = bit_set(bit_set(bit_set(result, 31), 23), 15);
  if (byte_of(result, 2) != 0) result = bit_set(bit_set(result, 23), 15);
  if (byte_of(result, 1) != 0) result = bit_set(result, 15);
  return result;
}

void write_delta_time(TrackWriter& track, uint32_t ticks) {
  // Most events share the tick of the one before: a one-byte quantity.
  if (ticks < 0x80) return put_body(track, {static_cast<uint8_t>(ticks)});
  const uint32_t quantity = to_var_len(ticks);
  for (int k = 3; k >= 1; --k)
    if (byte_of(quantity, k) != 0) put_body(track, {byte_of(quantity, k)});
  put_body(track, {byte_of(quantity, 0)});
}

void write_event_time(TrackWriter& track, uint64_t at) {
  // A time before the last event gives 0 instead of wrapping around.
  uint64_t delta = at > track.last_event_time ? at - track.last_event_time : 0;
  track.last_event_time = std::max(at, track.last_event_time);
  const uint32_t micros = track.last_tempo_micros;
  for (; delta > MAX_DELTA; delta -= MAX_DELTA) {
    write_delta_time(track, MAX_DELTA);
    put_body(track, {0xFF, 0x51, 0x03, byte_of(micros, 2), byte_of(micros, 1), byte_of(micros, 0)});
  }
  write_delta_time(track, static_cast<uint32_t>(delta));
}

void batch_message_after_gap(EventBatch& batch, std::initializer_list<uint8_t> message) {
  ByteSink& sink = batch.track.sink;
  // Bytes written through batch.out are not yet counted in used; without this the delta would
  // overwrite them.
  sink.used = static_cast<size_t>(batch.out - sink.buffer.data());
  write_event_time(batch.track, batch.at);
  put_body(batch.track, message);
  // The rest of the batch stands at this event's tick.
  batch.begin = batch.out = sink_room(sink, 4 * batch.max_events);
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
