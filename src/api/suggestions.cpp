/*
 * Turns a module's bytes into kelvano.ini section text and, on request, a SoundFont. Both entry
 * points load the song through one helper, derive suggestions from it, set the header and then
 * render the text. No settings are consulted, so a format that loads_format accepts needs no
 * [input] line here.
 */
#include "api/library.h"

#include "base/console_text.h"
#include "base/errors.h"
#include "formats/formats.h"
#include "instruments/instruments.h"
#include "soundfont/soundfont.h"

namespace kelvano {

namespace {

// What a file that is no module kelvano reads holds, where it is another
// tracker's module that it cannot read.
std::string not_it_words(const ModuleData& module) {
  const std::optional<ModuleFormat> format = format_of_module(module);
  // A recognised, loadable format that still failed to load gets the plain words too.
  if (!format || loads_format(*format)) return "not an Impulse Tracker module";
  return std::string("not an Impulse Tracker module: it holds a ") + format_name(*format) +
         ", which kelvano does not convert";
}

}  // namespace

bool can_name_sections(const std::string& name) {
  // A name that text_safe would alter is refused: "a\nb" becomes "a?b" and differs.
  return !name.empty() && name.find_first_of("[]") == std::string::npos && text_safe(name) == name;
}

namespace {

Song load_for_suggestions(ModuleData module) {
  // Worked out before the load, because the bytes are moved away there and the handler could no
  // longer inspect them.
  const std::string words = not_it_words(module);
  try {
    return load_song(std::move(module));
  } catch (const FatalError& error) {
    // Other errors pass through with their own detail; this one keeps its code and printed line.
    if (error.code != ERR_NOT_IT) throw;
    throw FatalError(error.code, error.what(), words);
  }
}

}  // namespace

std::string suggest_sections(ModuleData module, const std::string& header) {
  const Song song = load_for_suggestions(std::move(module));
  ModuleSuggestions suggestions = suggest_instruments(song);
  suggestions.module = header;
  return instrument_section_text(suggestions);
}

OwnSoundSections suggest_own_sound(ModuleData module, const std::string& header, const std::string& soundfont) {
  const std::string file = module_file_name(soundfont);
  const Song song = load_for_suggestions(std::move(module));
  ModuleSuggestions suggestions = suggest_instruments(song);
  suggestions.module = header;
  play_with_own_soundfont(suggestions, soundfont);
  std::vector<SoundFontInstrument> played;
  for (const Suggestion& s : suggestions.instruments) played.push_back({s.instrument, s.stops_at_once});
  // An untitled song lends the SoundFont the file name, without its folder.
  return {instrument_section_text(suggestions), make_soundfont(song, played, song.title.empty() ? file : song.title)};
}

}  // namespace kelvano
