// drum_notes <module.it>: how many of the notes the songs play come from
// unpitched samples (drums, noises), and how many of those the section that
// kelvano-instruments prints sends to MIDI channel 10.
#include <cstdio>
#include <map>

#include "formats/formats.h"
#include "instruments/instruments.h"
#include "instruments/usage.h"

using namespace kelvano;

namespace {

// Prefers the sustain loop to the ordinary one when a sample has both. A sample that yields no
// frames is not analysed and counts as pitched, so its notes stay out of both totals.
bool unpitched(const Song& module, const SampleFacts& sample) {
  std::optional<std::pair<uint32_t, uint32_t>> loop;
  if (sample.sustain_loops()) loop = {{sample.sustain_begin, sample.sustain_end}};
  else if (sample.loops()) loop = {{sample.loop_begin, sample.loop_end}};
  const std::vector<float> frames = read_sample_frames(module, sample, 1 << 20);
  return !frames.empty() && analyse_sound(frames, sample.c5_speed, loop).kind == PitchKind::UNPITCHED;
}

}  // namespace

// Exits with 2 on wrong usage and 1 when the module cannot be opened.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: drum_notes <module.it>\n");
    return 2;
  }
  std::optional<ModuleData> bytes = open_module(argv[1]);
  if (!bytes) return 1;
  const Song module = load_song(std::move(*bytes));
  const std::vector<InstrumentFacts>& facts = module.instruments;
  const std::vector<SampleFacts>& samples = module.samples;
  const ModuleUsage usage = module_usage(module);
  // An instrument without a suggestion reads as channel 0 here, so its notes never count towards
  // channel 10.
  std::map<int, int> channel_of;
  for (const Suggestion& s : suggest_instruments(module).instruments) channel_of[s.instrument] = s.midi_channel;
  // Remembers each sample's verdict, so the analysis runs once per sample however many notes use
  // it.
  std::map<int, bool> is_unpitched;
  long drum_notes = 0, on_ten = 0;
  for (const auto& [instrument, used] : usage.by_instrument) {
    for (const auto& [note, count] : used.notes_by_note) {
      // The instrument's own note table picks the sample, so one instrument can mix drums and
      // pitched sounds. Instruments and samples are numbered from 1, the table's notes from 0.
      const int sample = facts[static_cast<size_t>(instrument - 1)].notes[static_cast<size_t>(note)].sample;
      // Must come before the subtraction below, since sample 0 would index before the start.
      if (sample < 1 || static_cast<size_t>(sample) > samples.size()) continue;
      if (!is_unpitched.count(sample)) is_unpitched[sample] = unpitched(module, samples[static_cast<size_t>(sample - 1)]);
      if (!is_unpitched[sample]) continue;
      drum_notes += count;
      if (channel_of[instrument] == 10) on_ten += count;
    }
  }
  std::printf("drum_notes=%ld on_ten=%ld\n", drum_notes, on_ten);
  return 0;
}
