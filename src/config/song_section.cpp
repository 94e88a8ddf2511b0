/*
 * Reads which song of a module to play from the song section. With no such section the default
 * SongChoice comes back; a line with another key or a value that is not a plain number is warned
 * about and skipped.
 */
#include "config/config.h"
#include "config/entry_check.h"

namespace kelvano {

SongChoice read_song_section(const IniFile& file, const std::string& module, std::ostream& console,
                             std::ostream& warnings) {
  SongChoice choice;
  const std::optional<size_t> start = find_section_for("song", file, module);
  if (!start) return choice;
  IniReader reader = reader_at("song", *start);
  while (auto line = ini_next_entry("song", file, reader)) {
    if (!equals_ignore_case(ini_key(*line), "subsong")) {
      warn_entry(file, reader, *line, "not a song entry; line ignored" + spacing_hint(*line), console, warnings);
      continue;
    }
    const std::string value = ini_string_value(*line, 1);
    if (!is_plain_number(value)) {
      warn_entry(file, reader, *line, "\"" + value + "\" is not a song number; line ignored" + spacing_hint(*line),
                 console, warnings);
      continue;
    }
    // The last valid subsong line decides both number and where, so the two stay in step.
    choice.number = static_cast<int>(entry_value(*line, 1));
    choice.where = entry_place(file, reader, *line);
  }
  return choice;
}

}  // namespace kelvano
