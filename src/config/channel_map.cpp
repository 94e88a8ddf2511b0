#include <algorithm>

#include "config/config.h"

namespace kelvano {

namespace {

void warn_out_of_range(const IniFile& file, IniReader& reader, const std::string& line,
                       std::ostream& console, std::ostream& warnings) {
  console.flush();
  // One write a warning: standard error is unbuffered.
  warnings << (file.name + ":" + std::to_string(ini_line_number(file, reader)) + ": \"" + line +
               "\": tracker channel must be 1 to 64 and MIDI channel 1 to 16; line ignored\n");
  warnings.flush();
}

}  // namespace

ChannelMap default_channel_map() {
  ChannelMap map{};
  for (int i = 0; i < TRACKER_CHANNELS; ++i) map.midi_channel[i] = static_cast<uint8_t>(i / 4);
  return map;
}

void apply_channel_section(ChannelMap& map, const IniFile& file, std::ostream& console,
                           std::ostream& warnings) {
  IniReader reader;
  while (auto line = ini_next_entry("channels", file, reader)) {
    if (!equals_ignore_case(ini_key(*line), "channel")) continue;
    const int tracker = ini_int_value(*line, 1);
    const int midi = ini_int_value(*line, 2);
    if (tracker < 1 || tracker > TRACKER_CHANNELS || midi < 1 || midi > MIDI_CHANNELS) {
      warn_out_of_range(file, reader, *line, console, warnings);
      continue;
    }
    map.midi_channel[tracker - 1] = static_cast<uint8_t>(midi - 1);
  }
}

void load_channel_map(ChannelMap& map, std::ostream& console, std::ostream& warnings,
                      const std::string& file_name) {
  const IniFile file = config_open(file_name);
  apply_channel_section(map, file, console, warnings);
}

}  // namespace kelvano
