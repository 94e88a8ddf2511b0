// kelvano-instruments: suggests how each instrument of a module should be
// played, as an "[instruments]" section for kelvano.ini, with the module's
// songs as comments. It reads the module and prints; it needs no kelvano.ini.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "instruments/sample_sound.h"
#include "module/module.h"
#include "player/songs.h"

namespace kelvano {

// What an instrument's name suggests, its words matched whole and the longest
// match first: a General MIDI percussion key (for channel 10), or a melodic
// General MIDI program 1..128; neither (-1 and 0) for a name it does not know.
struct NameGuess {
  int drum_key = -1;
  int program = 0;
};
NameGuess guess_from_name(std::string_view name);

// kelvano-instruments: an "[instruments]" section for a module's played
// instruments, with the module's songs as comments.
struct Suggestion {
  int instrument = 0;
  std::string name;
  int midi_channel = 1;  // 1..16
  int program = 1;       // 1..128
  int key = -1;          // for drums; -1 for none
  // What the sample its notes play most sounds like, where one is measured;
  // `samples_differ` when its notes play other samples that sound otherwise.
  int sample = 0;
  std::optional<SampleSound> sound;
  bool samples_differ = false;
  int transpose = 0;  // semitones its notes are moved by, whole octaves included
};
struct ModuleSuggestions {
  bool samples = false;  // the instrument column names samples
  std::vector<Suggestion> instruments;
  std::vector<Song> songs;
};

// One entry per instrument that any song plays: drums by name on channel 10
// with their key; the rest on channels 1 to 16 but 10 in turn, with the
// program its name suggests, else the one it stores, else 1. The sample each
// one's notes play most is measured: a pitched sample that sounds half a
// semitone or more away from C-5 at C-5 gets its transpose.
ModuleSuggestions suggest_instruments(const ModuleData& module, const ModuleInfo& info);
std::string instrument_section_text(const ModuleSuggestions& suggestions);
// The program's run: the section on `out`, messages on `err`; the exit status.
int run_instruments_tool(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace kelvano
