#include <array>

#include "config/config.h"
#include "config/entry_check.h"

namespace kelvano {

namespace {

// A key of a section of switches, its values (the first is the default), and
// what the second turns on.
template <typename Settings>
struct Switch {
  const char* key;
  std::array<const char*, 2> values;
  bool Settings::*on;
};

constexpr Switch<SoundSettings> SOUND_SWITCHES[] = {
    {"bends", {"stay", "return"}, &SoundSettings::bends_return},
    {"overlaps", {"share", "retrigger"}, &SoundSettings::overlaps_retrigger},
    {"ends", {"note", "sample"}, &SoundSettings::ends_sample},
    {"velocity", {"127", "volume"}, &SoundSettings::velocity_volume},
    {"notemap", {"pattern", "instrument"}, &SoundSettings::notemap_instrument},
    {"channelvolume", {"controller", "velocity"}, &SoundSettings::channel_volume_velocity},
    {"cuts", {"keep", "end"}, &SoundSettings::cuts_end},
};

constexpr Switch<MidiSettings> MIDI_SWITCHES[] = {
    {"format", {"0", "1"}, &MidiSettings::format_1},
};

// The module's section `name` of key=value switches; an unknown key or value
// gets a warning and changes nothing.
template <typename Settings, size_t N>
Settings read_switches(const char* name, const Switch<Settings> (&switches)[N], const IniFile& file,
                       const std::string& module, std::ostream& console, std::ostream& warnings) {
  Settings settings;
  const std::optional<size_t> start = find_section_for(name, file, module);
  if (!start) return settings;
  IniReader reader = reader_at(name, *start);
  while (auto line = ini_next_entry(name, file, reader)) {
    const std::string key = ini_key(*line);
    const std::string value = line->size() > key.size() ? line->substr(key.size() + 1) : "";
    const Switch<Settings>* known = nullptr;
    for (const Switch<Settings>& s : switches)
      if (equals_ignore_case(key, s.key)) known = &s;
    if (known == nullptr) {
      warn_entry(file, reader, *line, std::string("not a ") + name + " entry; line ignored" + spacing_hint(*line),
                 console, warnings);
      continue;
    }
    if (equals_ignore_case(value, known->values[0]) || equals_ignore_case(value, known->values[1])) {
      settings.*known->on = equals_ignore_case(value, known->values[1]);
      continue;
    }
    warn_entry(file, reader, *line,
               std::string(known->key) + " is " + known->values[0] + " or " + known->values[1] + "; line ignored" +
                   spacing_hint(*line),
               console, warnings);
  }
  return settings;
}

}  // namespace

SoundSettings read_sound_section(const IniFile& file, const std::string& module, std::ostream& console,
                                 std::ostream& warnings) {
  return read_switches("sound", SOUND_SWITCHES, file, module, console, warnings);
}

MidiSettings read_midi_section(const IniFile& file, const std::string& module, std::ostream& console,
                               std::ostream& warnings) {
  return read_switches("midi", MIDI_SWITCHES, file, module, console, warnings);
}

}  // namespace kelvano
