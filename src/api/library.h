// The library: a module's conversion and its suggestions as the programs
// make them, apart from where the bytes and the lines go. kelvano and
// kelvano-instruments are its clients, as is the C interface (kelvano.h) that
// other languages call. Nothing here writes to a console or keeps state
// between calls: every call may run beside others in other threads.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "config/config.h"
#include "convert/convert.h"
#include "module/module.h"
#include "player/songs.h"
#include "song/song.h"

namespace kelvano {

// The project's version, which the programs and the C interface give.
inline constexpr const char* LIBRARY_VERSION = KELVANO_VERSION;

// Told each line that kelvano writes on standard error around a conversion
// (ending with a line feed; its characters as the file or module has them).
using NoteLine = std::function<void(const std::string& line)>;

// Loads the module's song for a conversion; error 1, where the module holds
// another tracker's format, says which in its reason. Then tells the lines
// about the module: a plain [instruments] section that names more
// instruments than it has, and what a module cut short lacks. `name` is the
// module as it was named (a path as typed).
Song load_module_for_conversion(ModuleData bytes, const Settings& settings, const std::string& name,
                                const NoteLine& note);

// The song the settings choose (a line where the module lacks it, and song 1
// is converted). Error 7 where song 1 is what is converted and it is empty,
// after the line that names the further songs, where the module has them.
SongToPlay song_to_convert(const Song& module, const Settings& settings, const std::string& name, const NoteLine& note);

// The line that names the songs beyond song 1, once song 1 has been
// converted (`reached`: the entries it reached); "" where there are none or
// the settings chose a song.
std::string further_songs_line(const Song& module, const Settings& settings, const std::vector<bool>& reached,
                               const std::string& name);

// What kelvano-instruments prints for a module: its sections, headed by
// `header` ("" for plain ones). Throws error 1 (its reason naming another
// tracker's format) for a module that is not one of Impulse Tracker.
std::string suggest_sections(ModuleData module, const std::string& header);
// What kelvano-instruments --soundfont makes for a module: the SoundFont of
// its own samples (its bytes) and the sections that play with it, naming it
// `soundfont` (the file's name as given).
struct OwnSoundSections {
  std::string sections;
  std::vector<uint8_t> soundfont;
};
OwnSoundSections suggest_own_sound(ModuleData module, const std::string& header, const std::string& soundfont);
// True where a module's file name can head a section: no bracket, no
// character a terminal acts on.
bool can_name_sections(const std::string& name);

// A song of the module, and how long it plays.
struct SongLength {
  int first_entry = NO_ENTRY;  // NO_ENTRY: pattern 0 alone
  long rows = 0;
  double seconds = 0;
};
// Every song of the module, each played to its end for its length.
std::vector<SongLength> song_lengths(ModuleData module);

}  // namespace kelvano
