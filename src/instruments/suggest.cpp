#include <algorithm>
#include <cmath>
#include <map>

#include "formats/formats.h"
#include "song/names.h"
#include "instruments/drum_sound.h"
#include "instruments/program_sounds.h"
#include "instruments/suggest.h"

namespace kelvano {

namespace {

constexpr int DRUM_KIT_PROGRAM = 1;
constexpr int DEFAULT_PROGRAM = 1;
// An instrument whose notes sound mostly below this key (C-4, C-5 being 60)
// is a bass: General MIDI's electric bass (finger).
constexpr int BASS_BELOW_KEY = 48;
constexpr int BASS_PROGRAM = 34;
constexpr int BASS_FIRST = 33, BASS_LAST = 40;  // General MIDI's bass family
constexpr int DEFAULT_TEMPO = 125;
constexpr size_t MEASURED_FRAMES = 1 << 20;  // of a sample, at most
// A held note is made at the sample's rate: past this rate (which no player
// plays) its two seconds would take more memory than the sample itself.
constexpr uint32_t MOST_TIMBRE_RATE = 192000;

// Samples measured once each, as asked.
struct Measurer {
  const Song& module;
  const std::vector<SampleFacts>& samples;
  std::map<int, std::optional<SampleSound>> measured;

  bool exists(int sample) const { return sample >= 1 && static_cast<size_t>(sample) <= samples.size(); }
  static std::optional<std::pair<uint32_t, uint32_t>> loop_of(const SampleFacts& facts) {
    if (facts.sustain_loops()) return {{facts.sustain_begin, facts.sustain_end}};
    if (facts.loops()) return {{facts.loop_begin, facts.loop_end}};
    return std::nullopt;
  }
  // Nothing for a sample without frames to measure.
  const std::optional<SampleSound>& sound_of(int sample) {
    auto found = measured.find(sample);
    if (found != measured.end()) return found->second;
    const SampleFacts& facts = samples[static_cast<size_t>(sample - 1)];
    const std::vector<float> frames = read_sample_frames(module, facts, MEASURED_FRAMES);
    std::optional<SampleSound> sound;
    if (!frames.empty()) sound = analyse_sound(frames, facts.c5_speed, loop_of(facts));
    return measured.emplace(sample, sound).first->second;
  }
  // A pitched sample's timbre as the instrument plays a held note of it
  // (its volume envelope at the song's first tempo); nothing for another.
  std::optional<Timbre> timbre_of(int sample, const InstrumentFacts& instrument) {
    const std::optional<SampleSound>& sound = sound_of(sample);
    if (!sound || sound->kind != PitchKind::PITCHED) return std::nullopt;
    const SampleFacts& facts = samples[static_cast<size_t>(sample - 1)];
    if (facts.c5_speed > MOST_TIMBRE_RATE) return std::nullopt;
    const int tempo = module.initial_tempo > 0 ? module.initial_tempo : DEFAULT_TEMPO;
    const std::vector<float> note =
        held_note(read_sample_frames(module, facts, MEASURED_FRAMES), facts.c5_speed, loop_of(facts),
                  instrument.volume_envelope ? &*instrument.volume_envelope : nullptr, 2.5 / tempo);
    return measure_timbre(note, facts.c5_speed, sound->key);
  }
};

// The samples an instrument's notes play, the most played first.
std::vector<int> samples_by_use(const InstrumentUsage& used, const Measurer& measurer) {
  std::vector<std::pair<long, int>> counted;
  for (const auto& [sample, count] : used.notes_by_sample)
    if (measurer.exists(sample)) counted.push_back({-count, sample});
  std::sort(counted.begin(), counted.end());
  std::vector<int> samples;
  for (const auto& [count, sample] : counted) samples.push_back(sample);
  return samples;
}

// A pitched sample's semitones from C-5, where they are half a semitone or more.
int transpose_of(const std::optional<SampleSound>& sound) {
  if (!sound || sound->kind != PitchKind::PITCHED || std::fabs(sound->key - 60) < 0.5) return 0;
  return static_cast<int>(std::lround(sound->key - 60));
}

// The sample measured for the instrument, and whether the others it plays sound otherwise.
void measure_instrument(Suggestion& s, const std::vector<int>& samples, Measurer& measurer) {
  if (samples.empty()) return;
  s.sample = samples.front();
  s.sound = measurer.sound_of(s.sample);
  for (int sample : samples) {
    const std::optional<SampleSound>& other = measurer.sound_of(sample);
    if (other.has_value() != s.sound.has_value() || (s.sound && other->kind != s.sound->kind) ||
        transpose_of(other) != transpose_of(s.sound))
      s.samples_differ = true;
  }
}

// What a name says, where it names something at all (a credit "by Bass Man"
// or the song's own title says nothing of the instrument).
NameGuess guess_from_telling_name(const std::string& name, const Song& module) {
  return names_something(name, module.title) ? guess_from_name(name) : NameGuess{};
}

// The instrument's name, else (where it holds no known word: credits, blank)
// the names of the samples it plays, the most played first.
NameGuess guess_for(const InstrumentFacts& facts, const std::vector<int>& samples, const Measurer& measurer,
                    bool samples_only, std::string& named_by) {
  const NameGuess own = guess_from_telling_name(facts.name, measurer.module);
  if (own.drum_key >= 0 || own.program > 0 || own.any_drum || samples_only) return own;
  for (int sample : samples) {
    const std::string& name = measurer.samples[static_cast<size_t>(sample - 1)].name;
    const NameGuess guess = guess_from_telling_name(name, measurer.module);
    if (guess.drum_key < 0 && guess.program == 0 && !guess.any_drum) continue;
    named_by = "by its sample " + std::to_string(sample) + "'s name, " + name;
    return guess;
  }
  return own;
}

// What drum a sample is: by its name, else by its sound.
std::optional<KitNote> drum_sample(int sample, Measurer& measurer) {
  const std::string& name = measurer.samples[static_cast<size_t>(sample - 1)].name;
  const NameGuess guess = guess_from_name(name);
  if (guess.drum_key >= 0) return KitNote{0, guess.drum_key, sample, "by its name, " + name};
  if (guess.program > 0) return std::nullopt;
  if (const std::optional<SampleSound>& sound = measurer.sound_of(sample))
    if (const std::optional<DrumSound> drum = drum_by_sound(*sound)) return KitNote{0, drum->key, sample, drum->why};
  return std::nullopt;
}

// An instrument whose notes play two or more drum samples: each played note
// of a drum sample gets its key.
std::vector<KitNote> kit_of(const InstrumentFacts& facts, const InstrumentUsage& used, Measurer& measurer) {
  std::map<int, std::optional<KitNote>> drums;
  for (const auto& [note, count] : used.notes_by_note) {
    const int sample = facts.notes[static_cast<size_t>(note)].sample;
    if (measurer.exists(sample) && drums.find(sample) == drums.end()) drums[sample] = drum_sample(sample, measurer);
  }
  if (std::count_if(drums.begin(), drums.end(), [](const auto& d) { return d.second.has_value(); }) < 2) return {};
  std::vector<KitNote> kit;
  for (const auto& [note, count] : used.notes_by_note) {
    const auto drum = drums.find(facts.notes[static_cast<size_t>(note)].sample);
    if (drum == drums.end() || !drum->second) continue;
    KitNote entry = *drum->second;
    entry.note = note;
    kit.push_back(entry);
  }
  return kit;
}

// True where most of the instrument's notes, at the pitch they sound (moved
// by its transpose), lie below C-4.
bool plays_low(const InstrumentUsage* used, int transpose) {
  if (used == nullptr || used->notes == 0) return false;
  long low = 0;
  for (const auto& [note, count] : used->notes_by_note)
    if (note + transpose < BASS_BELOW_KEY) low += count;
  return 2 * low > used->notes;
}

void make_drum(Suggestion& s, int key) {
  s.midi_channel = PERCUSSION_CHANNEL;
  s.program = DRUM_KIT_PROGRAM;
  s.key = key;
}

// Whether the songs cut more of the instrument's notes at once (by the next
// note, where its new-note action cuts, or by a note cut) than they let go.
bool stops_at_once(const InstrumentFacts& facts, const InstrumentUsage& ends) {
  const bool replaced_cut = facts.new_note == InstrumentFacts::NewNote::CUT;
  return ends.cut + (replaced_cut ? ends.replaced : 0) > ends.let_go + (replaced_cut ? 0 : ends.replaced);
}

Suggestion suggest(const InstrumentFacts& facts, const InstrumentUsage* used, Measurer& measurer, bool samples_only) {
  Suggestion s;
  s.instrument = facts.number;
  s.name = facts.name;
  s.stops_at_once = used != nullptr && stops_at_once(facts, *used);
  const std::vector<int> samples = used != nullptr ? samples_by_use(*used, measurer) : std::vector<int>{};
  measure_instrument(s, samples, measurer);
  const NameGuess guess = guess_for(facts, samples, measurer, samples_only, s.named_by);
  // A name that says what it plays wins over its sound.
  if (guess.program == 0 && used != nullptr && !samples_only) s.kit = kit_of(facts, *used, measurer);
  if (!s.kit.empty()) {
    make_drum(s, -1);
    return s;
  }
  if (guess.drum_key >= 0) {
    make_drum(s, guess.drum_key);
    return s;
  }
  if (guess.any_drum) {
    // Its name says a drum, whatever its pitch seemed: which one, its sound says.
    const DrumSound drum = s.sound ? drum_kind_by_sound(*s.sound) : DrumSound{38, "its name says a drum: a snare"};
    make_drum(s, drum.key);
    s.drum_why = drum.why;
    return s;
  }
  if (guess.program == 0 && s.sound)
    if (const std::optional<DrumSound> drum = drum_by_sound(*s.sound)) {
      make_drum(s, drum->key);
      s.drum_why = drum->why;
      return s;
    }
  // The name first: many trackers leave the stored program 0 (a piano) for "none".
  s.program = DEFAULT_PROGRAM;
  if (guess.program > 0) s.program = guess.program;
  else if (facts.midi_program) s.program = *facts.midi_program + 1;
  s.midi_channel = 0;  // given by assign_melodic_channels
  s.transpose = transpose_of(s.sound);
  // The sound is compared only where the name or a stored program leaves the choice open.
  const bool open_choice = guess.program == 0 && s.program == DEFAULT_PROGRAM;
  const std::optional<Timbre> timbre = s.sample > 0 && (guess.family_first > 0 || open_choice)
                                           ? measurer.timbre_of(s.sample, facts)
                                           : std::nullopt;
  const auto nearest = [&](int first, int last) {
    s.program = nearest_program(*timbre, first, last);
    return "its sound is nearest " + std::string(program_words(s.program));
  };
  // A name that says a family ("guitar"): which of it, its sound says.
  if (guess.family_first > 0 && timbre) s.program_why = nearest(guess.family_first, guess.family_last);
  if (!open_choice) return s;
  // Where neither its name nor a stored program other than the piano says
  // what it is, its register does (notes mostly below C-4 are a bass's),
  // and its sound.
  if (plays_low(used, s.transpose)) {
    s.program = BASS_PROGRAM;
    s.program_why = "its notes lie mostly below C-4: a bass";
    if (timbre) s.program_why += ", " + nearest(BASS_FIRST, BASS_LAST);
  } else if (timbre) {
    s.program_why = nearest(1, 128);
  }
  return s;
}

}  // namespace

ModuleSuggestions suggest_instruments(const Song& module) {
  ModuleSuggestions out;
  out.format = module.format;
  out.samples = module.samples_only;
  const std::vector<InstrumentFacts>& facts = module.instruments;
  const ModuleUsage usage = module_usage(module);
  out.songs = usage.songs;
  Measurer measurer{module, module.samples, {}};
  for (int number : usage.named) {
    const auto used = usage.by_instrument.find(number);
    out.instruments.push_back(suggest(facts[static_cast<size_t>(number - 1)],
                                      used != usage.by_instrument.end() ? &used->second : nullptr, measurer,
                                      out.samples));
  }
  spread_drum_keys(out.instruments, [&measurer](int sample) -> const std::optional<SampleSound>& {
    return measurer.sound_of(sample);
  });
  assign_melodic_channels(out.instruments, usage, out.samples);
  return out;
}

}  // namespace kelvano
