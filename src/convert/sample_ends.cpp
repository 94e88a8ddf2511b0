#include <algorithm>
#include <cmath>

#include "convert/conversion.h"

namespace kelvano {

namespace {

// Song time at the tempo written last: MIDI ticks of TICKS_PER_QUARTER to a
// quarter of last_tempo_micros.
double ticks_per_second(const TrackWriter& track) {
  return TICKS_PER_QUARTER * 1e6 / static_cast<double>(track.last_tempo_micros);
}

uint64_t end_tick(const TrackWriter& track, const SampleEnds::Pending& pending) {
  if (pending.fixed) return pending.due;
  return pending.from + static_cast<uint64_t>(std::llround(pending.seconds * ticks_per_second(track)));
}

void write_end(Conversion& conversion, int tracker_channel, uint64_t at) {
  conversion.ends.by_channel[tracker_channel].waiting = false;
  --conversion.ends.waiting;
  EventBatch batch = begin_batch(conversion.track, at, 1);
  stop_note(conversion, tracker_channel, conversion.notes.last_channel[tracker_channel], batch);
  end_batch(batch);
  conversion.notes.ended[tracker_channel] = true;
}

}  // namespace

void schedule_end(Conversion& conversion, int tracker_channel, double seconds, uint64_t at) {
  SampleEnds::Pending& pending = conversion.ends.by_channel[tracker_channel];
  if (!pending.waiting) ++conversion.ends.waiting;
  pending = {true, seconds, at};
}

void schedule_fade_end(Conversion& conversion, int tracker_channel, uint64_t ticks, uint64_t at) {
  SampleEnds::Pending& pending = conversion.ends.by_channel[tracker_channel];
  const uint64_t due = at + MIDI_TICKS_PER_TICK * ticks;
  // A sample that ends before its fade has done ends the note first.
  if (pending.waiting && end_tick(conversion.track, pending) <= due) return;
  if (!pending.waiting) ++conversion.ends.waiting;
  pending = {true, 0, at, true, due};
}

void write_ends_due(Conversion& conversion, uint64_t at) {
  while (conversion.ends.waiting > 0) {
    int first = -1;
    uint64_t first_tick = 0;
    for (int ch = 0; ch < TRACKER_CHANNELS; ++ch) {
      const SampleEnds::Pending& pending = conversion.ends.by_channel[ch];
      if (!pending.waiting) continue;
      const uint64_t tick = end_tick(conversion.track, pending);
      if (tick <= at && (first < 0 || tick < first_tick)) first = ch, first_tick = tick;
    }
    if (first < 0) return;
    write_end(conversion, first, first_tick);
  }
}

void count_ends_to(Conversion& conversion, uint64_t at) {
  write_ends_due(conversion, at);
  const double per_second = ticks_per_second(conversion.track);
  for (SampleEnds::Pending& pending : conversion.ends.by_channel) {
    if (!pending.waiting || pending.fixed) continue;
    pending.seconds = std::max(0.0, pending.seconds - static_cast<double>(at - pending.from) / per_second);
    pending.from = at;
  }
}

}  // namespace kelvano
