#include <array>
#include <optional>

#include "config/config.h"
#include "convert/convert.h"
#include "driver/driver.h"
#include "base/errors.h"
#include "midi/midi.h"
#include "module/module.h"
#include "player/songs.h"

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

// The song that the "[song]" section asks for, where the module has it; song 1
// (with a warning) where it does not.
SongToPlay chosen_song(const ModuleData& module, const ModuleInfo& info, const SongChoice& choice,
                       std::ostream& console, std::ostream& warnings) {
  if (!choice.number) return {};
  const std::vector<Song> songs = find_songs(module, info);
  const int n = *choice.number;
  if (n >= 1 && n <= static_cast<int>(songs.size())) return song_to_play(songs, n);
  console.flush();
  warnings << (choice.where + ": the module holds " + std::to_string(songs.size()) +
               (songs.size() == 1 ? " song" : " songs") + "; song 1 is converted\n");
  warnings.flush();
  return {};
}

// Song 1 was converted and the module holds more: the one line that says so.
// The songs are not counted here: that would play every one of them.
std::string further_songs_line(const ModuleData& module, const ModuleInfo& info, const SongPlayed& played,
                               const char* module_name) {
  if (!next_song_start(module, info, played.reached)) return "";
  return std::string("kelvano: ") + module_name +
         " holds more songs than song 1, which this file has; to convert song N, put a line \"subsong=N\" under "
         "a \"[song]\" header in kelvano.ini (kelvano-instruments lists the songs)\n";
}

void convert_module(const char* module_name, const char* typed_output, const Settings& settings,
                    std::ostream& console, std::ostream& warnings) {
  std::optional<ModuleData> module = open_module(module_name);
  if (!module) fail_with_error(ERR_FILE_NOT_FOUND);
  ModuleInfo info;
  read_module_header(*module, info);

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

  const SongToPlay song = chosen_song(*module, info, settings.song, console, warnings);
  if (!song.first_entry && song_one_is_empty(*module, info)) fail_with_error(ERR_NO_DATA);
  TrackWriter track;
  if (output.measure_first) {
    // The track length must stand in the prologue before the track: measure it,
    // storing nothing, and make room for the file where it is written in place.
    TrackWriter measure;
    measure.sink.discard = true;
    write_song(*module, info, settings, song, measure, Reporter{});
    track.known_track_length = track_bytes(measure);
    reserve_midi_output(output, PROLOGUE_SIZE + track_bytes(measure));
  }
  attach_file(track.sink, output.fd);
  const SongPlayed played = write_song(*module, info, settings, song, track, console_reporter(console));
  const std::string further = settings.song.number ? "" : further_songs_line(*module, info, played, module_name);
  close_module(*module);
  commit_midi_output(output);
  if (!further.empty()) {
    console.flush();
    warnings << further << std::flush;
  }
}

void run(int argc, const char* const* argv, std::ostream& console, std::ostream& warnings) {
  show_banner(console);
  Settings settings;
  load_settings(settings, console, warnings);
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
  convert_module(argv[1], argc == 3 ? argv[2] : nullptr, settings, console, warnings);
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
