/*
 * Fills a Settings from one configuration file. Loading by file name opens the file once and
 * passes the IniFile on, so the section readers share it; the channel map can also be loaded
 * alone. Channels and instruments are applied onto what the caller passes in, while song, sound,
 * midi and input are replaced.
 */
#include "config/config.h"

namespace kelvano {

void load_channel_map(ChannelMap& map, std::ostream& console, std::ostream& warnings, const std::string& file_name) {
  apply_channel_section(map, config_open(file_name), console, warnings);
}

void load_settings(Settings& settings, std::ostream& console, std::ostream& warnings, const std::string& file_name,
                   const std::string& module) {
  load_settings_from(settings, config_open(file_name), console, warnings, module);
}

void load_settings_from(Settings& settings, const IniFile& file, std::ostream& console, std::ostream& warnings,
                        const std::string& module) {
  apply_channel_section(settings.channels, file, console, warnings);
  warn_section_slips(file, console, warnings);
  apply_instrument_section(settings.instruments, file, module, console, warnings);
  settings.song = read_song_section(file, module, console, warnings);
  settings.sound = read_sound_section(file, module, console, warnings);
  settings.midi = read_midi_section(file, module, console, warnings);
  settings.input = read_input_section(file, module, console, warnings);
  // The first non-empty name wins, in this order. If all five come back empty, section_module ends
  // up empty, whatever it held before.
  for (const char* section : {"song", "instruments", "sound", "midi", "input"}) {
    settings.section_module = section_name_for(section, file, module);
    if (!settings.section_module.empty()) break;
  }
}

}  // namespace kelvano
