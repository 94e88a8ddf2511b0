#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <new>
#include <set>

#include "base/errors.h"
#include "config/config.h"
#include "instruments/instruments.h"
#include "instruments/usage.h"

namespace kelvano {

namespace {

constexpr int PERCUSSION_CHANNEL = 10;
constexpr int DRUM_KIT_PROGRAM = 1;
constexpr int DEFAULT_PROGRAM = 1;

// The MIDI channels melodic instruments take in turn: all but percussion's.
constexpr int MELODIC_CHANNELS[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16};

Suggestion suggest(const InstrumentFacts& facts, int& melodic_taken) {
  const NameGuess guess = guess_from_name(facts.name);
  Suggestion s;
  s.instrument = facts.number;
  s.name = facts.name;
  if (guess.drum_key >= 0) {
    s.midi_channel = PERCUSSION_CHANNEL;
    s.program = DRUM_KIT_PROGRAM;
    s.key = guess.drum_key;
    return s;
  }
  // The name first: many trackers leave the stored program 0 (a piano) for "none".
  int program = DEFAULT_PROGRAM;
  if (guess.program > 0) program = guess.program;
  else if (facts.midi_program) program = *facts.midi_program + 1;
  s.midi_channel = MELODIC_CHANNELS[static_cast<size_t>(melodic_taken++) % std::size(MELODIC_CHANNELS)];
  s.program = program;
  return s;
}

std::string song_line(size_t number, const Song& song) {
  const std::string start =
      song.first_entry == NO_ENTRY ? "pattern 0 alone" : "order entry " + std::to_string(song.first_entry);
  return "; song " + std::to_string(number) + ": " + start + ", " + std::to_string(song.rows) + " rows\n";
}

}  // namespace

namespace {

// Frames of a sample that are measured at most.
constexpr size_t MEASURED_FRAMES = 1 << 20;

// Nothing for a sample without frames to measure.
std::optional<SampleSound> measure(const ModuleData& module, const SampleFacts& sample) {
  std::optional<std::pair<uint32_t, uint32_t>> loop;
  if (sample.sustain_loops()) loop = {{sample.sustain_begin, sample.sustain_end}};
  else if (sample.loops()) loop = {{sample.loop_begin, sample.loop_end}};
  const std::vector<float> frames = read_sample_frames(module, sample, MEASURED_FRAMES);
  if (frames.empty()) return std::nullopt;
  return analyse_sound(frames, sample.c5_speed, loop);
}

// The note name in the tracker's way, where C-5 is key 60: "G-3", "C#5".
std::string note_name(int key) {
  static constexpr const char* NAMES[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
  return std::string(NAMES[key % 12]) + std::to_string(key / 12);
}

// A pitched sample's semitones from C-5, where they are half a semitone or more.
int transpose_of(const std::optional<SampleSound>& sound) {
  if (!sound || sound->kind != PitchKind::PITCHED || std::fabs(sound->key - 60) < 0.5) return 0;
  return static_cast<int>(std::lround(sound->key - 60));
}

// The sample the instrument's notes play most, measured, and whether the
// others it plays sound otherwise.
void measure_instrument(Suggestion& s, const InstrumentUsage& used, const ModuleData& module,
                        const std::vector<SampleFacts>& samples, std::map<int, std::optional<SampleSound>>& measured) {
  auto sound_of = [&](int sample) -> const std::optional<SampleSound>& {
    auto found = measured.find(sample);
    if (found == measured.end()) found = measured.emplace(sample, measure(module, samples[sample - 1])).first;
    return found->second;
  };
  long most = 0;
  for (const auto& [sample, count] : used.notes_by_sample)
    if (sample <= static_cast<int>(samples.size()) && count > most) {
      most = count;
      s.sample = sample;
    }
  if (s.sample == 0) return;
  s.sound = sound_of(s.sample);
  for (const auto& [sample, count] : used.notes_by_sample)
    if (sample != s.sample && sample <= static_cast<int>(samples.size()) &&
        (sound_of(sample).has_value() != s.sound.has_value() ||
         (s.sound && sound_of(sample)->kind != s.sound->kind) || transpose_of(sound_of(sample)) != transpose_of(s.sound)))
      s.samples_differ = true;
  if (s.key < 0) s.transpose = transpose_of(s.sound);
}

std::string sound_comment(const Suggestion& s) {
  if (!s.sound) return "";
  const std::string which = s.samples_differ ? "sample " + std::to_string(s.sample) + " " : "";
  switch (s.sound->kind) {
    case PitchKind::UNPITCHED: return " (" + which + "unpitched)";
    case PitchKind::UNSURE: return " (" + which + "unsure of its pitch)";
    case PitchKind::PITCHED: break;
  }
  const int key = std::clamp(static_cast<int>(std::lround(s.sound->key)), 0, 127);
  return " (" + which + "sounds as " + note_name(key) + " at C-5)";
}

}  // namespace

ModuleSuggestions suggest_instruments(const ModuleData& module, const ModuleInfo& info) {
  ModuleSuggestions out;
  out.samples = plays_samples_only(info);
  const std::vector<InstrumentFacts> facts = read_instruments(module, info);
  const ModuleUsage usage = module_usage(module, info, facts);
  out.songs = usage.songs;
  const std::vector<SampleFacts> samples = read_samples(module, info);
  std::map<int, std::optional<SampleSound>> measured;
  int melodic_taken = 0;
  for (int number : usage.named) {
    Suggestion s = suggest(facts[static_cast<size_t>(number - 1)], melodic_taken);
    const auto used = usage.by_instrument.find(number);
    if (used != usage.by_instrument.end()) measure_instrument(s, used->second, module, samples, measured);
    out.instruments.push_back(std::move(s));
  }
  return out;
}

std::string instrument_section_text(const ModuleSuggestions& suggestions) {
  const std::string kind = suggestions.samples ? "sample" : "instrument";
  // It begins with a line end: appended to a file without a final one, the
  // header still begins its line.
  std::string text =
      "\n[instruments]\n"
      "; Made by kelvano-instruments: put it in kelvano.ini in place of any instruments section there\n"
      "; (the first one counts). instrument=<" + kind + ">,<MIDI channel>,<program>[,<key>]\n"
      "; transpose=<" + kind + ">,<semitones> moves its notes to the pitch its sample sounds at\n";
  if (suggestions.instruments.empty()) text += "; no " + kind + " is played\n";
  for (const Suggestion& s : suggestions.instruments) {
    text += "; " + kind + " " + std::to_string(s.instrument) + ": " + s.name + sound_comment(s) + "\n";
    text += "instrument=" + std::to_string(s.instrument) + "," + std::to_string(s.midi_channel) + "," +
            std::to_string(s.program) + (s.key >= 0 ? "," + std::to_string(s.key) : "") + "\n";
    if (s.transpose != 0) text += "transpose=" + std::to_string(s.instrument) + "," + std::to_string(s.transpose) + "\n";
  }
  text += "; The module's songs; subsong=<n> under a song header chooses one:\n";
  for (size_t i = 0; i < suggestions.songs.size(); ++i) text += song_line(i + 1, suggestions.songs[i]);
  text +=
      "[sound]\n"
      "; How kelvano plays the notes: a pitch bend left by a slide returns to the middle before the next note\n"
      "bends=return\n";
  return text;
}

int run_instruments_tool(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  if (argc != 2) {
    err << "usage: kelvano-instruments <module.it>\n";
    return 1;
  }
  const std::string path = argv[1];
  std::optional<ModuleData> module = open_module(path);
  if (!module) {
    err << "kelvano-instruments: " << path << ": no readable file of that name\n";
    return 1;
  }
  try {
    ModuleInfo info;
    read_module_header(*module, info);
    out << instrument_section_text(suggest_instruments(*module, info)) << std::flush;
    return out ? 0 : 1;
  } catch (const FatalError& error) {
    if (error.code == ERR_NOT_IT) err << "kelvano-instruments: " << path << ": not an Impulse Tracker module\n";
    else err << "kelvano-instruments: " << path << ": " << error.what();
    return 1;
  } catch (const std::bad_alloc&) {
    err << "kelvano-instruments: out of memory\n";
    return 1;
  }
}

}  // namespace kelvano
