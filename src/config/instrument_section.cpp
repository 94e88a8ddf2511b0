/*
 * Fills an instrument map from the section found for a module. Each entry line goes by its key to
 * one apply function, which checks the whole line before it stores anything, so a refused line
 * leaves the map as it was. The functions share one bundle of map, reader and streams. Once all
 * lines are read, a last pass derives the values that depend on every entry: default banks,
 * whether anything is transposed, and the highest instrument named.
 */
#include <algorithm>

#include "config/config.h"
#include "config/entry_check.h"

namespace kelvano {

namespace {

constexpr const char* INSTRUMENT_RANGE =
    "instrument must be 1 to 255, MIDI channel 1 to 16, program 1 to 128 and key 0 to 127; line ignored";
constexpr const char* TRANSPOSE_RANGE = "instrument must be 1 to 255 and semitones -127 to 127; line ignored";
constexpr const char* DRUM_RANGE = "instrument must be 1 to 255, note 0 to 119 and key 0 to 127; line ignored";
constexpr long MOST_SEMITONES = 127;

struct InstrumentLine {
  long instrument, midi_channel, program, key;
  bool has_key;
};

// Numbers past 65535 are out of range here, not wrapped as channel lines wrap them.
InstrumentLine read_values(const std::string& line) {
  // An empty fourth value, as in "instrument=1,2,3,", counts as no key rather than as key 0.
  const bool has_key = !ini_string_value(line, 4).empty();
  return {entry_value(line, 1), entry_value(line, 2), entry_value(line, 3), has_key ? entry_value(line, 4) : 0,
          has_key};
}

// Must hold before the values are used: they index the entries and are narrowed to uint8_t.
bool in_range(const InstrumentLine& v) {
  return v.instrument >= 1 && v.instrument <= 255 && v.midi_channel >= 1 && v.midi_channel <= MIDI_CHANNELS &&
         v.program >= 1 && v.program <= 128 && v.key >= 0 && v.key <= 127;
}

// A number with a sign of its own: "-12", "+7", "5"; nothing for any other text.
std::optional<long> signed_number(std::string_view text) {
  const bool sign = !text.empty() && (text[0] == '-' || text[0] == '+');
  const std::string_view digits = sign ? text.substr(1) : text;
  if (!is_plain_number(digits)) return std::nullopt;
  // At most five digits get here, so stol can neither throw nor overflow; they also prove that
  // text[0] exists below.
  const long value = std::stol(std::string(digits));
  return text[0] == '-' ? -value : value;
}

// Holds references only. The reader is the one the entry loop advances, so a warning must be given
// before the next entry is read, or it would name the wrong line.
struct Section {
  InstrumentMap& instruments;
  const IniFile& file;
  IniReader& reader;
  std::ostream& console;
  std::ostream& warnings;
  void warn(const std::string& line, const std::string& message) {
    warn_entry(file, reader, line, message + spacing_hint(line), console, warnings);
  }
};

void apply_instrument_line(Section& section, const std::string& line) {
  const InstrumentLine values = read_values(line);
  if (!in_range(values)) return section.warn(line, INSTRUMENT_RANGE);
  InstrumentEntry& entry = section.instruments.entries[static_cast<size_t>(values.instrument)];
  entry.listed = true;
  // The file counts channels and programs from 1, the map from 0: channel 10 is stored as 9,
  // program 1 as 0.
  entry.midi_channel = static_cast<uint8_t>(values.midi_channel - 1);
  entry.program = static_cast<uint8_t>(values.program - 1);
  // -1 stands for no key given, since 0 is a valid key.
  entry.key = values.has_key ? static_cast<int>(values.key) : -1;
  section.instruments.any = true;
  // Text that is no number can still land in range: a program of "1x" reads as 10 + 72 = 82. Such
  // a line is applied with a warning, while drum and bank lines refuse it.
  const std::string misread = misread_values(line, values.has_key ? 4 : 3);
  if (!misread.empty())
    warn_entry(section.file, section.reader, line, misread + "; line applied", section.console, section.warnings);
}

void apply_transpose_line(Section& section, const std::string& line) {
  const std::optional<long> instrument = signed_number(ini_string_value(line, 1));
  const std::optional<long> semitones = signed_number(ini_string_value(line, 2));
  // A missing value gives no number and so refuses the line; the optionals are tested before they
  // are read.
  if (!instrument || !semitones || *instrument < 1 || *instrument > 255 || *semitones < -MOST_SEMITONES ||
      *semitones > MOST_SEMITONES || !ini_string_value(line, 3).empty())
    return section.warn(line, TRANSPOSE_RANGE);
  section.instruments.entries[static_cast<size_t>(*instrument)].transpose = static_cast<int>(*semitones);
}

void apply_drum_line(Section& section, const std::string& line) {
  const long instrument = entry_value(line, 1), note = entry_value(line, 2), key = entry_value(line, 3);
  // A missing key would read as 0, which is in range, so "drum=5,36" is refused only by the test
  // for an empty third value.
  if (instrument < 1 || instrument > 255 || note < 0 || note >= KIT_NOTES || key < 0 || key > 127 ||
      ini_string_value(line, 3).empty() || !ini_string_value(line, 4).empty())
    return section.warn(line, DRUM_RANGE);
  const std::string misread = misread_values(line, 3);
  if (!misread.empty()) return section.warn(line, misread + "; line ignored");
  auto [kit, added] = section.instruments.kits.try_emplace(static_cast<int>(instrument));
  // Only a new kit is filled with -1, the mark of a note without a key; filling it on each line
  // would wipe the notes set by earlier drum lines.
  if (added) kit->second.fill(-1);
  kit->second[static_cast<size_t>(note)] = static_cast<int8_t>(key);
  section.instruments.entries[static_cast<size_t>(instrument)].kit = true;
}

// bank=<instrument>,<bank>: the bank its program is chosen from (a bank
// select before each of its program changes), as a SoundFont of the
// module's own samples numbers them.
void apply_bank_line(Section& section, const std::string& line) {
  const long instrument = entry_value(line, 1), bank = entry_value(line, 2);
  // As with drum keys, a missing bank would read as 0 and pass the range test, so it is tested for
  // by itself.
  if (instrument < 1 || instrument > 255 || bank < 0 || bank > 127 || ini_string_value(line, 2).empty() ||
      !ini_string_value(line, 3).empty())
    return section.warn(line, "bank is <instrument 1..255>,<bank 0..127>; line ignored");
  const std::string misread = misread_values(line, 2);
  if (!misread.empty()) return section.warn(line, misread + "; line ignored");
  section.instruments.entries[static_cast<size_t>(instrument)].bank = static_cast<int>(bank);
  section.instruments.any_bank = true;
}

}  // namespace

void apply_instrument_section(InstrumentMap& instruments, const IniFile& file, const std::string& module,
                              std::ostream& console, std::ostream& warnings) {
  const std::optional<size_t> start = find_section_for("instruments", file, module);
  if (!start) return;
  if (!named_section_for("instruments", file, module))
    instruments.plain_header =
        file.name + ":" + std::to_string(std::count(file.text.begin(), file.text.begin() + static_cast<long>(*start), '\n') + 1);
  IniReader reader = reader_at("instruments", *start);
  Section section{instruments, file, reader, console, warnings};
  while (auto line = ini_next_entry("instruments", file, reader)) {
    const std::string key = ini_key(*line);
    if (equals_ignore_case(key, "instrument")) apply_instrument_line(section, *line);
    else if (equals_ignore_case(key, "transpose")) apply_transpose_line(section, *line);
    else if (equals_ignore_case(key, "drum")) apply_drum_line(section, *line);
    else if (equals_ignore_case(key, "bank")) apply_bank_line(section, *line);
    else section.warn(*line, "not an instrument entry; line ignored");
  }
  // Where any bank is named, the others are bank 0: a channel that goes back
  // to one of them selects bank 0 again.
  if (instruments.any_bank)
    for (InstrumentEntry& entry : instruments.entries)
      if (entry.bank < 0) entry.bank = 0;
  // A transpose of 0 moves nothing: without one of another value, nothing is moved.
  instruments.any_moved = false;
  // Taken from the final values, so "transpose=3,5" followed by "transpose=3,0" counts as nothing
  // moved.
  for (const InstrumentEntry& entry : instruments.entries) instruments.any_moved |= entry.transpose != 0;
  // Entry 0 is skipped because lines can only name 1 to 255. Indexes rise, so the last match is
  // the highest; a bank alone does not make an instrument count.
  for (int i = 1; i < static_cast<int>(instruments.entries.size()); ++i) {
    const InstrumentEntry& entry = instruments.entries[static_cast<size_t>(i)];
    if (entry.listed || entry.transpose != 0 || entry.kit) instruments.highest_named = i;
  }
}

}  // namespace kelvano
