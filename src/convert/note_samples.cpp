/*
 * Answers what a note of an instrument will play: how long its sample lasts, how long its fade
 * takes and its default volume. read_note_samples gathers the facts from the module once, and the
 * lookups work from that copy alone. Instrument and sample numbers count from 1, with 0 for none,
 * so each lookup checks the range and subtracts 1.
 */
#include <algorithm>
#include <cmath>

#include "convert/conversion.h"

namespace kelvano {

NoteSamples read_note_samples(const Song& module) {
  NoteSamples read;
  read.instruments = !module.samples_only;
  for (const InstrumentFacts& instrument : module.instruments) {
    read.tables.push_back(instrument.notes);
    read.fadeouts.push_back(instrument.fadeout);
  }
  for (const SampleFacts& sample : module.samples) {
    NoteSamples::Sample facts;
    // A looping sample has no end of its own. The rate test also keeps the division below from
    // dividing by zero.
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

// Null when the note leads to no sample; otherwise a pointer into samples, good only while that
// list is unchanged.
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
  // Uses the table's note, not the cell's: 72 is an octave above 60 and halves the time, 48
  // doubles it.
  return sample->seconds_at_c5 / std::exp2((played - 60) / 12.0);
}

std::optional<uint64_t> fade_ticks(const NoteSamples& samples, int instrument) {
  constexpr uint64_t FADE_VOLUME = 1024;  // where a fade starts; each tick takes the fadeout off
  if (!samples.instruments || instrument < 1 || static_cast<size_t>(instrument) > samples.fadeouts.size()) return std::nullopt;
  const uint64_t fadeout = samples.fadeouts[static_cast<size_t>(instrument - 1)];
  if (fadeout == 0) return std::nullopt;
  // Rounds up, since a part left over takes another tick: a fadeout of 100 leaves 24 after ten
  // ticks, so it takes 11.
  return (FADE_VOLUME + fadeout - 1) / fadeout;
}

// A note without a sample counts as full volume, 64.
uint8_t note_default_volume(const NoteSamples& samples, int instrument, uint8_t note) {
  const NoteSamples::Sample* sample = sample_played(samples, instrument, note);
  return sample == nullptr ? 64 : sample->default_volume;
}

}  // namespace kelvano
