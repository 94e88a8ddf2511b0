// The configuration: a small reader for INI-style text ("[section]" headers,
// "key=value,value" entries, ";" comment lines) and the channel map that the
// "[channels]" section of "kelvano.ini" fills.
#pragma once

#include <array>
#include <map>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <ostream>
#include <string>
#include <string_view>

#include "base/format.h"

namespace kelvano {

// The whole configuration text, held in memory; a carriage return before a
// line feed has been dropped, as text-mode reading does.
struct IniFile {
  std::string name;
  std::string text;
};

// Where the entry reader stands. Fresh per reader, so tests can build one.
struct IniReader {
  std::optional<std::string> last_section_name;
  size_t next_entry_offset = 0;  // from the start of the section's text
  size_t position = 0;           // the file position the last read left
  size_t entry_start = 0;        // where the entry returned last begins
  std::optional<size_t> section_start;  // behind the header of last_section_name, once found
  size_t counted_offset = 0;  // lines are counted up to here, so numbering stays linear
  size_t counted_lines = 1;
};

// Reads `name` whole. A file that cannot be opened or read throws the code-200
// configuration error naming the file.
IniFile config_open(const std::string& name);
IniFile config_from_text(std::string name, std::string_view text);

// Throws "[error 20<code>]: ("<name>") <message>\n".
[[noreturn]] void fail_config(int code, const std::string& name);

// Offset just behind the "]" of the first header named `section` (letter case
// ignored). Throws code 2 for a "[" without "]" on its line, code 3 when no
// header matches.
size_t ini_find_section(const std::string& section, const IniFile& file);

// The section's next entry line, or nothing at the section's end. Repeated calls
// with the same name walk the section; another name starts that section afresh.
std::optional<std::string> ini_next_entry(const std::string& section, const IniFile& file,
                                          IniReader& reader);

// The line number (from 1) where the line returned last begins.
size_t ini_line_number(const IniFile& file, IniReader& reader);

// Offset just behind the first header "[<section>]" (letter case ignored) that
// begins a line, whatever stands before it; nothing where there is none.
// Never throws.
std::optional<size_t> ini_find_line_header(const std::string& section, const IniFile& file);

// The module's file name as sections name it: without its folder.
std::string module_file_name(const std::string& module_path);

// The section "[<section> <module>]" for the module named, where `module` is
// its path as typed: the header may name that path, else its file name
// (letter case ignored; a name with "[" or "]" has none); where there is
// neither, the plain "[<section>]": the offset just behind its header.
std::optional<size_t> find_section_for(const std::string& section, const IniFile& file, const std::string& module);
// True when find_section_for finds the section named after the module.
bool named_section_for(const std::string& section, const IniFile& file, const std::string& module);
// The name that the module's own "[<section> <name>]" header gives it (its
// path as typed, or its file name); "" where it has none.
std::string section_name_for(const std::string& section, const IniFile& file, const std::string& module);

// Warns of what hides a section: a "[" without "]" on a line before a section
// header (which once made it unread), a section header inside an entry line
// (which is no header), a header without its "]", a section name a letter or
// two off ("[sounds]"), a module named without its extension, and a second
// section of one header (only the first is read). Linear in the text.
void warn_section_slips(const IniFile& file, std::ostream& console, std::ostream& warnings);

// The next line from the reader's position that is neither empty nor a comment,
// sections disregarded; nothing at the end of the text.
std::optional<std::string> ini_next_line(const IniFile& file, IniReader& reader);

// The text before the first "=", or the whole line.
std::string ini_key(std::string_view line);
// The k-th (1-based) comma-separated value after the "="; "" when the line has
// no such value.
std::string ini_string_value(std::string_view line, int k);
int16_t ini_int_value(std::string_view line, int k);

// Decimal digits of a 1- to 5-character text, in 16-bit arithmetic; any other
// length gives 0. Other characters count by their code less 48.
int16_t parse_decimal(std::string_view text);

// Equal after folding A..Z to lower case; texts of different lengths never are.
bool equals_ignore_case(std::string_view a, std::string_view b);

// Tracker channel (0..63) to 0-based MIDI channel (always 0..15).
struct ChannelMap {
  std::array<uint8_t, TRACKER_CHANNELS> midi_channel;
};

// Four tracker channels per MIDI channel: entry i holds i / 4.
ChannelMap default_channel_map();

// Applies the "channel=N,M" lines of the file's "[channels]" section in file
// order. A line whose N is not 1..64 or M not 1..16 changes nothing and gets a
// warning on `warnings` (after `console` is flushed, so the two read in order).
void apply_channel_section(ChannelMap& map, const IniFile& file, std::ostream& console,
                           std::ostream& warnings);

// Where a listed instrument's events go and what it plays.
struct InstrumentEntry {
  bool listed = false;
  uint8_t midi_channel = 0;  // 0-based
  uint8_t program = 0;       // the byte of the program change: General MIDI's number less 1
  int key = -1;              // every note plays this key; -1: each note its own
  int transpose = 0;         // semitones every note of it is moved by, listed or not
  bool kit = false;          // drum= lines give some of its notes keys of their own
  int bank = -1;             // a bank= line's bank, selected before its program; -1: none
};

inline constexpr int KIT_NOTES = 120;  // tracker notes 0..119
// A kit's key for each tracker note; -1 where its note plays as any other.
using KitKeys = std::array<int8_t, KIT_NOTES>;

// Instrument (or sample) number 1..255 of the cells' instrument column to its
// entry; `any` is false when nothing is listed, `any_moved` when no note is
// moved: both leave every output as the channel map alone makes it.
struct InstrumentMap {
  std::array<InstrumentEntry, 256> entries{};
  bool any = false;
  bool any_moved = false;
  bool any_bank = false;  // a bank= line names a bank
  std::map<int, KitKeys> kits;  // the instruments with drum= lines
  // A plain section (not named after the module): "<file>:<line>" of its
  // header, and the highest instrument its valid lines name.
  std::string plain_header;
  int highest_named = 0;
};

// Applies the lines of the module's "[instruments]" section
// (find_section_for; absent: nothing changes): "instrument=I,M,P[,K]",
// "transpose=I,S" (S from -127 to 127), "drum=I,N,K" (tracker note N
// 0..119 of instrument I plays key K, on the instrument's MIDI channel or 10)
// and "bank=I,B" (its program from bank B, 0..127).
// A later line for an instrument (or its note) replaces the earlier one; a
// line that is not a valid entry changes nothing and gets a warning, as the
// channel lines do.
void apply_instrument_section(InstrumentMap& instruments, const IniFile& file, const std::string& module,
                              std::ostream& console, std::ostream& warnings);

// The song asked for by "subsong=N" in the module's "[song]" section
// (find_section_for); the last valid line counts.
struct SongChoice {
  std::optional<int> number;
  std::string where;  // "<file>:<line>: "<text>"", for a later warning about it
};
SongChoice read_song_section(const IniFile& file, const std::string& module, std::ostream& console,
                             std::ostream& warnings);

// How kelvano plays the notes: the switches of the "[sound]" section, each
// off unless a line turns it on.
struct SoundSettings {
  bool bends_return = false;        // bends=return: a note starts at the bend a reset gives
  bool overlaps_retrigger = false;  // overlaps=retrigger: a key struck again is released first
  // overlaps=merge: as retrigger, and the strikes of one key at one tick are
  // one note; no note starts and ends at one tick, no note-off ends a key that
  // does not sound.
  bool overlaps_merge = false;
  bool ends_sample = false;         // ends=sample: a note ends where its one-shot sample does
  bool velocity_volume = false;     // velocity=volume: a note's volume is its velocity
  bool notemap_instrument = false;  // notemap=instrument: a note plays its instrument's table's note
  // channelvolume=velocity: each tracker channel's own volume goes into its
  // notes' velocities, controller 7 keeps the global volume alone.
  bool channel_volume_velocity = false;
  // cuts=end: a note cut (^^^) ends its note, and a note fade (~~~) ends it
  // where its instrument's fadeout has silenced it.
  bool cuts_end = false;
  // slides=module: pitch slides, tone portamento and vibrato bend the pitch
  // every tick as the module moves it, within a bend range set once.
  bool slides_module = false;
};

// True where a switch needs the module's note-sample tables and sample headers.
inline bool reads_note_samples(const SoundSettings& sound) {
  return sound.ends_sample || sound.velocity_volume || sound.notemap_instrument || sound.cuts_end;
}

// A key of a section of switches, its values (the first is the default),
// what the second turns on, and the comment kelvano-instruments prints above
// it ("": it shares the comment of the one before). A switch of three values
// names the third and what it turns on (the second's field off); the third
// is then the one printed.
template <typename Settings>
struct Switch {
  const char* key;
  std::array<const char*, 2> values;
  bool Settings::*on;
  const char* printed;
  const char* third = nullptr;
  bool Settings::*third_on = nullptr;
};
// The value kelvano-instruments prints for a switch.
template <typename Settings>
const char* printed_value(const Switch<Settings>& s) {
  return s.third != nullptr ? s.third : s.values[1];
}
// The [sound] switches, in the order kelvano-instruments prints them.
std::span<const Switch<SoundSettings>> sound_switches();

// Reads the module's "[sound]" section (find_section_for): key=value lines;
// an unknown key or value gets a warning and changes nothing.
SoundSettings read_sound_section(const IniFile& file, const std::string& module, std::ostream& console,
                                 std::ostream& warnings);

// What kind of file kelvano writes: the "[midi]" section.
struct MidiSettings {
  // format=1: a first track of the song's own events, then one track per
  // instrument; format=0 (the default) one track.
  bool format_1 = false;
  // repeats=drop: no event that changes nothing (a tempo, controller or
  // program already in force, in each track of a file of tracks; one tempo a
  // tick), and no controller or program for a MIDI channel that plays no note.
  bool repeats_drop = false;
  // beat=rows: the module's beat of rows (its highlight) is a quarter note,
  // every row the same ticks, the speed in the tempo.
  bool beat_rows = false;
};

// Reads the module's "[midi]" section as read_sound_section reads "[sound]".
MidiSettings read_midi_section(const IniFile& file, const std::string& module, std::ostream& console,
                               std::ostream& warnings);

// The tracker formats beyond Impulse Tracker's that kelvano reads: the
// "[input]" section's formats=mod,s3m,xm (any of them), none unless a line
// names them.
struct InputSettings {
  bool mod = false;
  bool s3m = false;
  bool xm = false;
};
// Reads the module's "[input]" section as read_song_section reads "[song]";
// a name that is no such format gets a warning and changes nothing.
InputSettings read_input_section(const IniFile& file, const std::string& module, std::ostream& console,
                                 std::ostream& warnings);

// Everything "kelvano.ini" sets.
struct Settings {
  ChannelMap channels = default_channel_map();
  InstrumentMap instruments;
  SongChoice song;
  SoundSettings sound;
  MidiSettings midi;
  InputSettings input;
  // The name that the module's own sections give it, where any section in
  // use is named after it ("" where all are plain): a header to suggest.
  std::string section_module;
};

// Reads the "[channels]" section of "kelvano.ini" (or `file_name`) into `map`;
// configuration faults throw.
void load_channel_map(ChannelMap& map, std::ostream& console, std::ostream& warnings,
                      const std::string& file_name = "kelvano.ini");

// Reads "kelvano.ini" (or `file_name`) into `settings`, channels (as
// load_channel_map), then the sections for the module named (its path as
// typed; "" for none), from one reading of the file; configuration faults
// throw.
void load_settings(Settings& settings, std::ostream& console, std::ostream& warnings,
                   const std::string& file_name = "kelvano.ini", const std::string& module = "");
// The same from a configuration text already read.
void load_settings_from(Settings& settings, const IniFile& file, std::ostream& console, std::ostream& warnings,
                        const std::string& module = "");

}  // namespace kelvano
