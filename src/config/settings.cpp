#include "config/config.h"

namespace kelvano {

void load_channel_map(ChannelMap& map, std::ostream& console, std::ostream& warnings, const std::string& file_name) {
  apply_channel_section(map, config_open(file_name), console, warnings);
}

void load_settings(Settings& settings, std::ostream& console, std::ostream& warnings, const std::string& file_name) {
  const IniFile file = config_open(file_name);
  apply_channel_section(settings.channels, file, console, warnings);
  apply_instrument_section(settings.instruments, file, console, warnings);
  settings.song = read_song_section(file, console, warnings);
}

}  // namespace kelvano
