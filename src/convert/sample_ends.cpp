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

SampleTimes read_sample_times(const ModuleData& module, const ModuleInfo& info) {
  SampleTimes times;
  for (const InstrumentFacts& instrument : read_instruments(module, info)) times.tables.push_back(instrument.notes);
  for (const SampleFacts& sample : read_samples(module, info)) {
    SampleTimes::OneShot shot;
    shot.ends = sample.has_data() && sample.c5_speed > 0 && !sample.loops() && !sample.sustain_loops();
    if (shot.ends) shot.seconds_at_c5 = static_cast<double>(sample.length) / sample.c5_speed;
    times.samples.push_back(shot);
  }
  return times;
}

std::optional<double> note_seconds(const SampleTimes& times, int instrument, uint8_t note) {
  if (instrument < 1 || static_cast<size_t>(instrument) > times.tables.size() || note >= KIT_NOTES) return std::nullopt;
  const NoteSample played = times.tables[static_cast<size_t>(instrument - 1)][note];
  if (played.sample == 0 || played.sample > times.samples.size() || played.note >= KIT_NOTES) return std::nullopt;
  const SampleTimes::OneShot& shot = times.samples[played.sample - 1];
  if (!shot.ends) return std::nullopt;
  // Each semitone up plays the sample 2^(1/12) faster.
  return shot.seconds_at_c5 / std::exp2((played.note - 60) / 12.0);
}

void schedule_end(Conversion& conversion, int tracker_channel, double seconds, uint64_t at) {
  SampleEnds::Pending& pending = conversion.ends.by_channel[tracker_channel];
  if (!pending.waiting) ++conversion.ends.waiting;
  pending = {true, seconds, at};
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
    if (!pending.waiting) continue;
    pending.seconds = std::max(0.0, pending.seconds - static_cast<double>(at - pending.from) / per_second);
    pending.from = at;
  }
}

}  // namespace kelvano
