#include <algorithm>
#include <cmath>

#include "convert/conversion.h"

namespace kelvano {

namespace {

// Song time at the tempo written last: MIDI ticks of the division to a
// quarter of last_tempo_micros.
double ticks_per_second(const Conversion& conversion) {
  return conversion.beat.division * 1e6 / static_cast<double>(conversion.track.last_tempo_micros);
}

uint64_t end_tick(const Conversion& conversion, const SampleEnds::Pending& pending) {
  if (pending.fixed) return pending.due;
  return pending.from + static_cast<uint64_t>(std::llround(pending.seconds * ticks_per_second(conversion)));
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
  const uint64_t due = at + midi_ticks_of(conversion, ticks);
  // A sample that ends before its fade has done ends the note first.
  if (pending.waiting && end_tick(conversion, pending) <= due) return;
  if (!pending.waiting) ++conversion.ends.waiting;
  pending = {true, 0, at, true, due};
}

namespace {

// overlaps=merge: the late ends of notes struck before `before`, each a tick
// after its strike (at `before` at the latest).
void write_late_ends(Conversion& conversion, uint64_t before, bool song_ends = false) {
  MergedNotes& merged = conversion.merged;
  for (size_t i = 0; i < merged.keys.size() && merged.late > 0; ++i) {
    MergedKey& key = merged.keys[i];
    if (!key.late || (key.struck_at >= before && !song_ends)) continue;
    key.late = false;
    --merged.late;
    --conversion.ends.waiting;
    note_off(conversion.track, std::min(key.struck_at + 1, before), static_cast<int>(i / 128),
             static_cast<int>(i % 128));
  }
}

// overlaps=merge, at the moment `at`: the bytes of an earlier tick are no
// longer held, and the late ends of earlier strikes are written.
void settle_merged_notes(Conversion& conversion, uint64_t at) {
  MergedNotes& merged = conversion.merged;
  if (merged.holding && at > merged.hold_tick) {
    conversion.track.sink.held_from = ByteSink::NOTHING_HELD;
    merged.holding = false;
    --conversion.ends.waiting;
  }
  if (merged.late > 0) write_late_ends(conversion, at);
}

}  // namespace

void end_merged_notes(Conversion& conversion, uint64_t end) {
  if (conversion.merge && conversion.merged.late > 0) write_late_ends(conversion, end, true);
}

void write_ends_due(Conversion& conversion, uint64_t at) {
  if (conversion.merge) settle_merged_notes(conversion, at);
  while (conversion.ends.waiting > 0) {
    int first = -1;
    uint64_t first_tick = 0;
    for (int ch = 0; ch < TRACKER_CHANNELS; ++ch) {
      const SampleEnds::Pending& pending = conversion.ends.by_channel[ch];
      if (!pending.waiting) continue;
      const uint64_t tick = end_tick(conversion, pending);
      if (tick <= at && (first < 0 || tick < first_tick)) first = ch, first_tick = tick;
    }
    if (first < 0) break;
    // A merged note that an earlier end let go at its strike ends before this one.
    if (conversion.merged.late > 0) write_late_ends(conversion, first_tick);
    write_end(conversion, first, first_tick);
  }
  if (conversion.merged.late > 0) write_late_ends(conversion, at);
}

void count_ends_to(Conversion& conversion, uint64_t at) {
  write_ends_due(conversion, at);
  const double per_second = ticks_per_second(conversion);
  for (SampleEnds::Pending& pending : conversion.ends.by_channel) {
    if (!pending.waiting || pending.fixed) continue;
    pending.seconds = std::max(0.0, pending.seconds - static_cast<double>(at - pending.from) / per_second);
    pending.from = at;
  }
}

}  // namespace kelvano
