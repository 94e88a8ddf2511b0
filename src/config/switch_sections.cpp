/*
 * Reads the sound and midi sections through one template driven by tables of switches. A table row
 * ties a key to its accepted values and, by member pointer, to the boolean fields they control, so
 * the reading loop needs no code for a particular key. The two public readers differ only in
 * section name and table, and the sound table is also handed out for other code to list.
 */
#include <array>

#include "config/config.h"
#include "config/entry_check.h"

namespace kelvano {

namespace {

// Every [sound] switch, in the order kelvano-instruments prints them: the
// one place a switch is added (the conversion then reads its field).
constexpr Switch<SoundSettings> SOUND_SWITCHES[] = {
    {"bends", {"stay", "return"}, &SoundSettings::bends_return,
     "a pitch bend that a slide left returns to the middle before the next note"},
    {"overlaps", {"share", "retrigger"}, &SoundSettings::overlaps_retrigger,
     "strikes of one key at one tick are one note, and a key struck again while it sounds is released first",
     "merge", &SoundSettings::overlaps_merge},
    {"ends", {"note", "sample"}, &SoundSettings::ends_sample,
     "a note ends where its sample does, where the sample does not loop"},
    {"velocity", {"127", "volume"}, &SoundSettings::velocity_volume,
     "a note's volume is its velocity, and so is its tracker channel's volume"},
    {"channelvolume", {"controller", "velocity"}, &SoundSettings::channel_volume_velocity, ""},
    {"notemap", {"pattern", "instrument"}, &SoundSettings::notemap_instrument,
     "a note plays the note its instrument's note-sample table gives it"},
    {"cuts", {"keep", "end"}, &SoundSettings::cuts_end,
     "a note cut ends its note, a note fade where the instrument's fadeout silences it"},
    {"slides", {"row", "module"}, &SoundSettings::slides_module,
     "pitch slides, tone portamento and vibrato bend the pitch every tick as the module does"},
};

// As in the sound table, the first value clears the row's field and the second sets it: format=0
// leaves format_1 false, format=1 makes it true.
constexpr Switch<MidiSettings> MIDI_SWITCHES[] = {
    {"format", {"0", "1"}, &MidiSettings::format_1, "a track per instrument, for a sequencer"},
    {"repeats", {"keep", "drop"}, &MidiSettings::repeats_drop, "no event that changes nothing"},
    {"beat", {"ticks", "rows"}, &MidiSettings::beat_rows, "a quarter note is the module's beat of rows"},
};

// The module's section `name` of key=value switches; an unknown key or value
// gets a warning and changes nothing.
template <typename Settings, size_t N>
Settings read_switches(const char* name, const Switch<Settings> (&switches)[N], const IniFile& file,
                       const std::string& module, std::ostream& console, std::ostream& warnings) {
  // Without a section for the module these defaults are returned untouched; otherwise each valid
  // line overwrites its own switch, and the last one for a key wins.
  Settings settings;
  const std::optional<size_t> start = find_section_for(name, file, module);
  if (!start) return settings;
  IniReader reader = reader_at(name, *start);
  while (auto line = ini_next_entry(name, file, reader)) {
    const std::string key = ini_key(*line);
    // The character after the key is skipped as the separator: in beat=rows the key is 4 long and
    // the value starts at 5. The size test gives a bare key an empty value, where substr would
    // throw.
    const std::string value = line->size() > key.size() ? line->substr(key.size() + 1) : "";
    const Switch<Settings>* known = nullptr;
    for (const Switch<Settings>& s : switches)
      if (equals_ignore_case(key, s.key)) known = &s;
    if (known == nullptr) {
      warn_entry(file, reader, *line, std::string("not a ") + name + " entry; line ignored" + spacing_hint(*line),
                 console, warnings);
      continue;
    }
    // The null test comes first because a row need not have a third value; overlaps is the one
    // that does here.
    const bool third = known->third != nullptr && equals_ignore_case(value, known->third);
    if (equals_ignore_case(value, known->values[0]) || equals_ignore_case(value, known->values[1]) || third) {
      // Both fields are written on every accepted line, so the second and third values exclude
      // each other. With overlaps=merge, overlaps_retrigger becomes false and overlaps_merge true;
      // a later overlaps=retrigger swaps them, and overlaps=share clears both.
      settings.*known->on = equals_ignore_case(value, known->values[1]);
      if (known->third_on != nullptr) settings.*known->third_on = third;
      continue;
    }
    // Lists what the row accepts, for the warning: "share, retrigger or merge" for overlaps, "stay
    // or return" for bends.
    const std::string values = known->third != nullptr
                                   ? std::string(known->values[0]) + ", " + known->values[1] + " or " + known->third
                                   : std::string(known->values[0]) + " or " + known->values[1];
    warn_entry(file, reader, *line, std::string(known->key) + " is " + values + "; line ignored" + spacing_hint(*line),
               console, warnings);
  }
  return settings;
}

}  // namespace

// The span views the constant table itself, so it stays valid for the whole run and keeps the
// table's order.
std::span<const Switch<SoundSettings>> sound_switches() { return SOUND_SWITCHES; }

SoundSettings read_sound_section(const IniFile& file, const std::string& module, std::ostream& console,
                                 std::ostream& warnings) {
  return read_switches("sound", SOUND_SWITCHES, file, module, console, warnings);
}

MidiSettings read_midi_section(const IniFile& file, const std::string& module, std::ostream& console,
                               std::ostream& warnings) {
  return read_switches("midi", MIDI_SWITCHES, file, module, console, warnings);
}

}  // namespace kelvano
