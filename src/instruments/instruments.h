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
#include "song/song.h"
#include "player/songs.h"

namespace kelvano {

// What an instrument's name suggests, its words matched whole and the longest
// match first: a General MIDI percussion key (for channel 10), or a melodic
// General MIDI program 1..128; neither (-1 and 0) for a name it does not know.
struct NameGuess {
  int drum_key = -1;
  int program = 0;
  bool any_drum = false;  // a drum, but the name says not which ("drum"): its sound says
  // Where the name says only a family ("guitar", "pad"): its programs, of
  // which the sound chooses; 0 for a name that says which.
  int family_first = 0, family_last = 0;
};
NameGuess guess_from_name(std::string_view name);

// A note of a kit (an instrument whose notes play several drum samples) and
// the percussion key its sample calls for.
struct KitNote {
  int note = 0;  // tracker note 0..119 of the cells, C-5 = 60
  int key = 0;
  int sample = 0;
  std::string why;  // "bass drum by its name", "unpitched, low: a bass drum"
};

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
  std::string drum_why;       // a drum by its sound: what it sounds like
  std::string named_by;       // where a sample's name, not its own, said what it is
  std::vector<KitNote> kit;   // a kit: its notes' keys
  std::string shares;         // the instruments it shares its MIDI channel with, and why
  std::string key_why;        // a drum given another key of its kind, and why
  std::string program_why;    // a program chosen by the register its notes lie in, or by its sound
  int bank = 0;               // the program's bank (a SoundFont of the module's own)
  // The module stops most of its notes at once (the next note of their
  // tracker channel cuts them, or a note cut does), rather than letting
  // them go: a note-off is heard as a cut.
  bool stops_at_once = false;
};
struct ModuleSuggestions {
  ModuleFormat format = ModuleFormat::IT;  // other formats need an "[input]" line
  bool samples = false;  // the instrument column names samples
  std::vector<Suggestion> instruments;
  std::vector<Subsong> songs;
  std::string module;  // the module's file name, for sections named after it; "" for plain ones
  // The SoundFont of the module's own samples that the sections play with,
  // where one is made ("" for General MIDI's programs).
  std::string soundfont;
};

// The suggestions made for the module's own SoundFont (make_soundfont): each
// instrument's program and bank its place there, no transpose and no drum
// keys (its preset plays each note as the module does), drums still on
// channel 10 (whose bank 128 holds the same presets).
void play_with_own_soundfont(ModuleSuggestions& suggestions, const std::string& soundfont);

// One entry per instrument that any song plays. What it is comes from its
// name, else its samples' names, else its sound: drums on channel 10 with
// their key (a kit with a key per note); the rest on channels 1 to 16 but 10
// in turn, with the program its name suggests, else the one it stores, else 1.
// More than 15 of them share channels: those that never sound together
// first, then those of one program family. The sample each one's notes play
// most is measured: a pitched sample that sounds half a semitone or more away
// from C-5 at C-5 gets its transpose.
ModuleSuggestions suggest_instruments(const Song& module);
// The sections: "[instruments]" with the songs as comments, then "[sound]"
// with the switches that play as the module sounds; "[instruments <module>]"
// and "[sound <module>]" where `suggestions.module` names one.
std::string instrument_section_text(const ModuleSuggestions& suggestions);

}  // namespace kelvano
