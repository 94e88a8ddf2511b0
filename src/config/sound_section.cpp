/*
 * Turns a module's sound section into the booleans of a SoundSettings. Each entry's key is looked
 * up in a table whose rows give two accepted values and the field they control: the first value
 * clears the field, the second sets it. Case is ignored in keys and values. An unknown key or
 * value draws a warning and reading goes on; without the section the defaults come back.
 */
#include <array>

#include "config/config.h"
#include "config/entry_check.h"

namespace kelvano {

namespace {

// A key of the section, its values (the first is the default), and what the
// second turns on.
struct Switch {
  const char* key;
  std::array<const char*, 2> values;
  bool SoundSettings::*on;
};

constexpr Switch SWITCHES[] = {
    {"bends", {"stay", "return"}, &SoundSettings::bends_return},
    {"overlaps", {"share", "retrigger"}, &SoundSettings::overlaps_retrigger},
    {"ends", {"note", "sample"}, &SoundSettings::ends_sample},
    {"velocity", {"127", "volume"}, &SoundSettings::velocity_volume},
    {"notemap", {"pattern", "instrument"}, &SoundSettings::notemap_instrument},
    {"channelvolume", {"controller", "velocity"}, &SoundSettings::channel_volume_velocity},
};

}  // namespace

SoundSettings read_sound_section(const IniFile& file, const std::string& module, std::ostream& console,
                                 std::ostream& warnings) {
  SoundSettings sound;
  const std::optional<size_t> start = find_section_for("sound", file, module);
  if (!start) return sound;
  IniReader reader = reader_at("sound", *start);
  while (auto line = ini_next_entry("sound", file, reader)) {
    const std::string key = ini_key(*line);
    // For bends=return the key takes 5 characters, so the value starts at 6, past the separator. A
    // line no longer than its key has no value, and substr would throw on it.
    const std::string value = line->size() > key.size() ? line->substr(key.size() + 1) : "";
    const Switch* known = nullptr;
    for (const Switch& s : SWITCHES)
      if (equals_ignore_case(key, s.key)) known = &s;
    if (known == nullptr) {
      warn_entry(file, reader, *line, "not a sound entry; line ignored" + spacing_hint(*line), console, warnings);
      continue;
    }
    if (equals_ignore_case(value, known->values[0]) || equals_ignore_case(value, known->values[1])) {
      // Written for the first value too, so a later bends=stay undoes an earlier bends=return.
      sound.*known->on = equals_ignore_case(value, known->values[1]);
      continue;
    }
    warn_entry(file, reader, *line,
               std::string(known->key) + " is " + known->values[0] + " or " + known->values[1] + "; line ignored" +
                   spacing_hint(*line),
               console, warnings);
  }
  return sound;
}

}  // namespace kelvano
