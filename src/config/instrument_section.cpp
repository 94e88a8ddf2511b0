#include "config/config.h"
#include "config/entry_check.h"

namespace kelvano {

namespace {

constexpr const char* INSTRUMENT_RANGE =
    "instrument must be 1 to 255, MIDI channel 1 to 16, program 1 to 128 and key 0 to 127; line ignored";

struct InstrumentLine {
  long instrument, midi_channel, program, key;
  bool has_key;
};

// Numbers past 65535 are out of range here, not wrapped as channel lines wrap them.
InstrumentLine read_values(const std::string& line) {
  const bool has_key = !ini_string_value(line, 4).empty();
  return {entry_value(line, 1), entry_value(line, 2), entry_value(line, 3), has_key ? entry_value(line, 4) : 0,
          has_key};
}

bool in_range(const InstrumentLine& v) {
  return v.instrument >= 1 && v.instrument <= 255 && v.midi_channel >= 1 && v.midi_channel <= MIDI_CHANNELS &&
         v.program >= 1 && v.program <= 128 && v.key >= 0 && v.key <= 127;
}

}  // namespace

void apply_instrument_section(InstrumentMap& instruments, const IniFile& file, const std::string& module,
                              std::ostream& console, std::ostream& warnings) {
  const std::optional<size_t> start = find_section_for("instruments", file, module);
  if (!start) return;
  IniReader reader = reader_at("instruments", *start);
  while (auto line = ini_next_entry("instruments", file, reader)) {
    if (!equals_ignore_case(ini_key(*line), "instrument")) {
      warn_entry(file, reader, *line, "not an instrument entry; line ignored" + spacing_hint(*line), console,
                 warnings);
      continue;
    }
    const InstrumentLine values = read_values(*line);
    if (!in_range(values)) {
      warn_entry(file, reader, *line, INSTRUMENT_RANGE + spacing_hint(*line), console, warnings);
      continue;
    }
    instruments.entries[static_cast<size_t>(values.instrument)] = {
        true, static_cast<uint8_t>(values.midi_channel - 1), static_cast<uint8_t>(values.program - 1),
        values.has_key ? static_cast<int>(values.key) : -1};
    instruments.any = true;
    const std::string misread = misread_values(*line, values.has_key ? 4 : 3);
    if (!misread.empty()) warn_entry(file, reader, *line, misread + "; line applied", console, warnings);
  }
}

}  // namespace kelvano
