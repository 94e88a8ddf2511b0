#include <sys/stat.h>

#include <array>
#include <new>
#include <optional>

#include "api/library.h"
#include "config/config.h"
#include "convert/convert.h"
#include "driver/driver.h"
#include "formats/formats.h"
#include "base/console_text.h"
#include "base/errors.h"
#include "midi/midi.h"
#include "module/module.h"
#include "output/output.h"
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

// A line for standard error, after what the console holds so far; "" says nothing.
// It may quote names and lines of files: shown, their control characters are "?".
void tell(const std::string& line, std::ostream& console, std::ostream& warnings) {
  if (line.empty()) return;
  console.flush();
  warnings << console_safe(line.substr(0, line.size() - 1), true) + "\n" << std::flush;
}

// Why the module named cannot be read; a name that looks like an option is
// told that kelvano takes none.
std::string unreadable_module_reason(const std::string& name, const std::string& why) {
  std::string reason = name + ": " + why;
  if (name.starts_with("-"))
    reason += "; kelvano takes no options (\"kelvano H\" shows its help, \"man kelvano\" tells more)";
  return reason;
}

bool is_regular_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void convert_module(const std::string& module_name, const char* typed_output, const Settings& settings,
                    std::ostream& console, std::ostream& warnings) {
  const NoteLine note = [&console, &warnings](const std::string& line) { tell(line, console, warnings); };
  std::string why;
  std::optional<ModuleData> module = open_module(module_name, &why);
  if (!module) fail_with_error(ERR_FILE_NOT_FOUND, unreadable_module_reason(module_name, why));
  Song song = load_module_for_conversion(std::move(*module), settings, module_name, note);

  std::string output_name;
  if (typed_output == nullptr) {
    console << "Writing by same name...\n";
    output_name = make_output_name(module_name);
  } else {
    output_name = typed_output;
  }
  if (is_same_file(output_name, song.source.device, song.source.inode)) fail_with_error(ERR_MIDI_REPLACES_MODULE);
  if (const std::optional<ModuleFormat> held = format_of_file(output_name))
    fail_with_error(ERR_MIDI_REPLACES_IT_FILE,
                    output_name + " holds a " + format_name(*held) + "; name another file for the MIDI file");
  // A name made from the module's (not typed) may be another module's file.
  bool replaces_another = false;
  if (typed_output == nullptr && is_regular_file(output_name)) {
    const std::optional<std::string> held = read_track_name(output_name);
    replaces_another = !held || *held != track_name_for(song.title);
  }
  MidiOutput output;
  open_midi_output(output, output_name);
  console << "Converting " << module_name << " -> " << output_name << " (LFNs not supported)...\n"
          << "----------------------------------------------------------\n";

  // Written in one pass, the file is converted twice (to measure it, then to
  // write it): both play the patterns as read now, so a module that changes
  // on disk meanwhile cannot make them differ. A file of tracks is put
  // together after its one pass, and measured first only to be written in place.
  const bool measure = output.measure_first && (!settings.midi.format_1 || output.in_place);
  if (measure) hold_patterns(song);
  const SongToPlay to_play = song_to_convert(song, settings, module_name, note);
  TrackWriter track;
  if (measure) {
    // Track lengths must stand in the headers before the tracks: measure them,
    // storing nothing, and make room for the file where it is written in place.
    TrackWriter measure;
    measure.sink.discard = true;
    write_song(song, settings, to_play, measure, Reporter{});
    track.known_lengths = measure.track_lengths;
    track.known_owners = measure.track_owners;
    reserve_midi_output(output, file_size_of(measure.track_lengths));
  }
  attach_file(track.sink, output.fd);
  const SongPlayed played = write_song(song, settings, to_play, track, console_reporter(console));
  const std::string further = further_songs_line(song, settings, played.reached, module_name);
  close_module(song.source);
  commit_midi_output(output);
  if (replaces_another)
    tell("kelvano: " + output_name + " held another module's song and is replaced: a name made from a module's keeps " +
             "eight characters, so modules whose names begin alike share it; to keep both, name each output in full, " +
             "as the README's batch loop does: for module in *.it; do kelvano \"$module\" \"${module%.*}.mid\"; done\n",
         console, warnings);
  tell(further, console, warnings);
}

void run(int argc, const char* const* argv, std::ostream& console, std::ostream& warnings) {
  show_banner(console);
  Settings settings;
  // Sections named after the module serve it alone; the plain ones every other.
  try {
    load_settings(settings, console, warnings, "kelvano.ini", argc >= 2 ? argv[1] : "");
  } catch (const FatalError& error) {
    // A kelvano.ini that is there but cannot be read says so itself.
    if (error.code != ERR_CONFIG_NOT_FOUND || !error.detail.empty()) throw;
    throw FatalError(error.code, error.what(), missing_configuration_hint());
  }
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
  return {[&console](const Song& song) { print_module_summary(song, console); },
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
    if (!error.detail.empty()) warnings << console_safe("kelvano: " + error.detail, true) << "\n" << std::flush;
    return 1;
  } catch (const std::bad_alloc&) {
    // The run's files are closed and removed on the way here; the target is as it was.
    console.flush();
    warnings << "kelvano: out of memory\n" << std::flush;
    return 1;
  }
}

}  // namespace kelvano
