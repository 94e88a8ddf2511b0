#include <iterator>
#include <new>
#include <set>

#include "base/errors.h"
#include "config/config.h"
#include "instruments/instruments.h"

namespace kelvano {

namespace {

constexpr int PERCUSSION_CHANNEL = 10;
constexpr int DRUM_KIT_PROGRAM = 1;
constexpr int DEFAULT_PROGRAM = 1;

// The MIDI channels melodic instruments take in turn: all but percussion's.
constexpr int MELODIC_CHANNELS[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16};

Suggestion suggest(const InstrumentFacts& facts, int& melodic_taken) {
  const NameGuess guess = guess_from_name(facts.name);
  if (guess.drum_key >= 0) return {facts.number, facts.name, PERCUSSION_CHANNEL, DRUM_KIT_PROGRAM, guess.drum_key};
  // The name first: many trackers leave the stored program 0 (a piano) for "none".
  int program = DEFAULT_PROGRAM;
  if (guess.program > 0) program = guess.program;
  else if (facts.midi_program) program = *facts.midi_program + 1;
  const int channel = MELODIC_CHANNELS[static_cast<size_t>(melodic_taken++) % std::size(MELODIC_CHANNELS)];
  return {facts.number, facts.name, channel, program, -1};
}

std::string song_line(size_t number, const Song& song) {
  const std::string start =
      song.first_entry == NO_ENTRY ? "pattern 0 alone" : "order entry " + std::to_string(song.first_entry);
  return "; song " + std::to_string(number) + ": " + start + ", " + std::to_string(song.rows) + " rows\n";
}

}  // namespace

ModuleSuggestions suggest_instruments(const ModuleData& module, const ModuleInfo& info) {
  ModuleSuggestions out;
  out.samples = plays_samples_only(info);
  const std::vector<InstrumentFacts> facts = read_instruments(module, info);
  // The instruments that the cells of the rows played name, from the count the module has.
  std::set<int> played;
  out.songs = find_songs(module, info, [&played, &facts](int, int, int, int, std::span<const Cell> cells) {
                           for (const Cell& cell : cells)
                             if (cell.instrument != 0 && cell.instrument <= facts.size()) played.insert(cell.instrument);
                         });
  int melodic_taken = 0;
  for (int number : played) out.instruments.push_back(suggest(facts[static_cast<size_t>(number - 1)], melodic_taken));
  return out;
}

std::string instrument_section_text(const ModuleSuggestions& suggestions) {
  const std::string kind = suggestions.samples ? "sample" : "instrument";
  // It begins with a line end: appended to a file without a final one, the
  // header still begins its line.
  std::string text =
      "\n[instruments]\n"
      "; Made by kelvano-instruments: put it in kelvano.ini in place of any instruments section there\n"
      "; (the first one counts). instrument=<" + kind + ">,<MIDI channel>,<program>[,<key>]\n";
  if (suggestions.instruments.empty()) text += "; no " + kind + " is played\n";
  for (const Suggestion& s : suggestions.instruments) {
    text += "; " + kind + " " + std::to_string(s.instrument) + ": " + s.name + "\n";
    text += "instrument=" + std::to_string(s.instrument) + "," + std::to_string(s.midi_channel) + "," +
            std::to_string(s.program) + (s.key >= 0 ? "," + std::to_string(s.key) : "") + "\n";
  }
  text += "; The module's songs; subsong=<n> under a song header chooses one:\n";
  for (size_t i = 0; i < suggestions.songs.size(); ++i) text += song_line(i + 1, suggestions.songs[i]);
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
