#include "fuzz/fuzz_targets.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "convert/convert.h"
#include "bits/errors.h"
#include "support/midi_check.h"

namespace kelvano::testing {

namespace {

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "fault: %s\n", what.c_str());
  std::abort();
}

}  // namespace

void fuzz_conversion(const uint8_t* data, size_t size) {
  if (size > FUZZ_MAX_MODULE_BYTES) return;
  ModuleData module = module_from_bytes(std::vector<uint8_t>(data, data + size));
  ModuleInfo info;
  try {
    read_module_header(module, info);
  } catch (const FatalError& error) {
    if (error.code != ERR_NOT_IT) fault("unexpected error " + std::to_string(error.code));
    return;
  }
  if (order_list_empty(info)) {
    PatternData first;
    locate_pattern(module, info, 0, first);
    if (pattern_is_empty(first)) return;  // error 7: nothing is written
  }
  TrackWriter track;
  // Loops can make a song of a million rows; a shorter guard keeps each run quick
  // and reaches the same code.
  write_song(module, info, default_channel_map(), track, Reporter{}, nullptr, FUZZ_MAX_ROWS);
  const std::string problem = midi_file_problem(written(track.sink));
  if (!problem.empty()) fault(problem);
}

void fuzz_configuration(const uint8_t* data, size_t size) {
  const IniFile file = config_from_text("kelvano.ini", std::string_view(reinterpret_cast<const char*>(data), size));
  ChannelMap map = default_channel_map();
  std::ostream silent(nullptr);
  try {
    apply_channel_section(map, file, silent, silent);
  } catch (const FatalError& error) {
    if (error.code != 202 && error.code != 203) fault("unexpected error " + std::to_string(error.code));
  }
  for (uint8_t channel : map.midi_channel)
    if (channel > 15) fault("MIDI channel " + std::to_string(channel));
  IniReader reader;
  while (auto line = ini_next_line(file, reader)) {
    ini_key(*line);
    ini_string_value(*line, 3);
  }
}

}  // namespace kelvano::testing
