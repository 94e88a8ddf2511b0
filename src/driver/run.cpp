#include <array>
#include <optional>

#include "config/config.h"
#include "convert/convert.h"
#include "driver/driver.h"
#include "bits/errors.h"
#include "midi/midi.h"
#include "module/module.h"

namespace kelvano {

namespace {

struct Keyword {
  const char* text;
  Page page;
};

constexpr std::array<Keyword, 8> KEYWORDS = {{
    {"/C", PAGE_C},
    {"/H", PAGE_H},
    {"/I", PAGE_I},
    {"C", PAGE_C},
    {"H", PAGE_H},
    {"I", PAGE_I},
    {"HELP", PAGE_H},
    {"HLP", PAGE_H},
}};

void convert_module(const char* module_name, const char* typed_output, const ChannelMap& map,
                    std::ostream& console) {
  std::optional<ModuleData> module = open_module(module_name);
  if (!module) fail_with_error(ERR_FILE_NOT_FOUND);
  ModuleInfo info;
  const bool orders_empty = read_module_header(*module, info).orders_empty;

  std::string output_name;
  if (typed_output == nullptr) {
    console << "Writing by same name...\n";
    output_name = make_output_name(module_name);
  } else {
    output_name = typed_output;
  }
  if (is_same_file(output_name, module->device, module->inode)) fail_with_error(ERR_MIDI_REPLACES_MODULE);
  if (is_module_file(output_name)) fail_with_error(ERR_MIDI_REPLACES_IT_FILE);
  MidiOutput output;
  open_midi_output(output, output_name);
  console << "Converting " << module_name << " -> " << output_name << " (LFNs not supported)...\n"
          << "----------------------------------------------------------\n";

  if (orders_empty) {
    PatternData first;
    locate_pattern(*module, info, 0, first);
    if (pattern_is_empty(first)) fail_with_error(ERR_NO_DATA);
  }
  TrackWriter track;
  if (output.measure_first) {
    // The track length must stand in the prologue before the track: measure it,
    // storing nothing, and make room for the file where it is written in place.
    TrackWriter measure;
    measure.sink.discard = true;
    write_song(*module, info, map, measure, Reporter{});
    track.known_track_length = track_bytes(measure);
    reserve_midi_output(output, PROLOGUE_SIZE + track_bytes(measure));
  }
  attach_file(track.sink, output.fd);
  write_song(*module, info, map, track, console_reporter(console));
  close_module(*module);
  commit_midi_output(output);
}

void run(int argc, const char* const* argv, std::ostream& console, std::ostream& warnings) {
  show_banner(console);
  ChannelMap map = default_channel_map();
  load_channel_map(map, console, warnings);
  if (argc <= 1) {
    console << "\n" << page_text(PAGE_USAGE);
    fail_with_error(ERR_NO_PARAMS);
  }
  if (argc == 2) {
    if (const std::optional<Page> page = keyword_page(argv[1])) {
      console << "\n" << page_text(*page);
      return;
    }
  }
  if (argc > 3) fail_with_error(ERR_TOO_MANY_FILES);
  convert_module(argv[1], argc == 3 ? argv[2] : nullptr, map, console);
}

}  // namespace

std::optional<Page> keyword_page(std::string_view argument) {
  for (const Keyword& keyword : KEYWORDS)
    if (equals_ignore_case(argument, keyword.text)) return keyword.page;
  return std::nullopt;
}

Reporter console_reporter(std::ostream& console) {
  return {[&console](const ModuleInfo& info) { print_module_summary(info, console); },
          [&console](int pattern, int entry) {
            console << "Converting pattern: " << pattern << " (in order " << entry << ")\n";
          }};
}

int run_converter(int argc, const char* const* argv, std::ostream& console, std::ostream& warnings) {
  try {
    run(argc, argv, console, warnings);
    console.flush();
    return 0;
  } catch (const FatalError& error) {
    console << error.what();
    console.flush();
    if (!error.detail.empty()) warnings << "kelvano: " << error.detail << "\n" << std::flush;
    return 1;
  }
}

}  // namespace kelvano
