#include <algorithm>
#include <cmath>

#include "convert/conversion.h"

namespace kelvano {

NoteSamples read_note_samples(const ModuleData& module, const ModuleInfo& info) {
  NoteSamples read;
  read.instruments = !plays_samples_only(info);
  for (const InstrumentFacts& instrument : read_instruments(module, info)) read.tables.push_back(instrument.notes);
  for (const SampleFacts& sample : read_samples(module, info)) {
    NoteSamples::Sample facts;
    facts.ends = sample.has_data() && sample.c5_speed > 0 && !sample.loops() && !sample.sustain_loops();
    if (facts.ends) facts.seconds_at_c5 = static_cast<double>(sample.length) / sample.c5_speed;
    facts.default_volume = std::min<uint8_t>(sample.default_volume, 64);
    read.samples.push_back(facts);
  }
  return read;
}

std::optional<NoteSample> table_note(const NoteSamples& samples, int instrument, uint8_t note) {
  if (instrument < 1 || static_cast<size_t>(instrument) > samples.tables.size() || note >= KIT_NOTES)
    return std::nullopt;
  return samples.tables[static_cast<size_t>(instrument - 1)][note];
}

namespace {

const NoteSamples::Sample* sample_played(const NoteSamples& samples, int instrument, uint8_t note) {
  const std::optional<NoteSample> played = table_note(samples, instrument, note);
  if (!played || played->sample == 0 || played->sample > samples.samples.size() || played->note >= KIT_NOTES)
    return nullptr;
  return &samples.samples[played->sample - 1];
}

}  // namespace

std::optional<double> note_seconds(const NoteSamples& samples, int instrument, uint8_t note) {
  const NoteSamples::Sample* sample = sample_played(samples, instrument, note);
  if (sample == nullptr || !sample->ends) return std::nullopt;
  // Each semitone up plays the sample 2^(1/12) faster.
  const int played = table_note(samples, instrument, note)->note;
  return sample->seconds_at_c5 / std::exp2((played - 60) / 12.0);
}

uint8_t note_default_volume(const NoteSamples& samples, int instrument, uint8_t note) {
  const NoteSamples::Sample* sample = sample_played(samples, instrument, note);
  return sample == nullptr ? 64 : sample->default_volume;
}

}  // namespace kelvano
