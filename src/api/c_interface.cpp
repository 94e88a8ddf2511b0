/*
 * Gives C callers the library's conversions and suggestions through an opaque, heap-allocated
 * kelvano_result. Calls that make a result pass a lambda to run, which turns a FatalError into the
 * result's error fields by way of fail, and exhausted memory into a null pointer. The accessors
 * then read the result: their strings and bytes point into it, so they last until
 * kelvano_result_free. They take a null result too, so a caller may question one without checking
 * it first.
 */
#include <memory>
#include <new>
#include <sstream>

#include "api/kelvano.h"
#include "api/library.h"
#include "base/errors.h"

// The defaults describe a success, so only fail changes ok and error.
struct kelvano_result {
  bool ok = true;
  int error = -1;
  std::string error_text;
  std::string error_reason;
  std::vector<uint8_t> bytes;
  std::string text;
  std::vector<std::string> warnings;
  std::vector<kelvano::SongLength> songs;
};

namespace kelvano {

namespace {

std::string text_or(const char* text, const char* otherwise) { return text != nullptr ? text : otherwise; }

// The lines of a text, without their line feeds.
void add_lines(std::vector<std::string>& lines, const std::string& text) {
  // A final line feed adds no empty line: "a\nb\n" gives "a" and "b", while an empty line in the
  // middle is kept.
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
}

void fail(kelvano_result& result, const FatalError& error) {
  result.ok = false;
  result.error = error.code;
  // A failed result must carry no bytes, even where they were stored before the throw; the
  // warnings stay.
  result.bytes.clear();
  // The configuration's errors name their section: the line without its
  // number in brackets; the driver's, their message.
  std::string line = error.what();
  if (error.code >= ERR_CONFIG_NOT_FOUND) {
    const size_t after = line.find("]: ");
    // Skips the three characters of the marker, so "[error 201]: x" leaves "x"; a line without it
    // is kept whole.
    line = after == std::string::npos ? line : line.substr(after + 3);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    result.error_text = line;
  } else {
    // The bare text from the table, since what() wraps it in "Error: " and line feeds.
    result.error_text = error_message(error.code);
  }
  result.error_reason = error.detail;
}

// Runs `work` into a fresh result; nullptr where memory ran out.
template <typename Work>
kelvano_result* run(Work work) {
  // The inner try keeps a FatalError in the result; the outer one also catches memory running out
  // while fail copies its strings, and the unique_ptr then frees the half-filled result.
  try {
    auto result = std::make_unique<kelvano_result>();
    try {
      work(*result);
    } catch (const FatalError& error) {
      fail(*result, error);
    }
    return result.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

ModuleData module_of(const uint8_t* bytes, size_t size) {
  // Copies the caller's bytes, and takes a null pointer as an empty module whatever size says.
  return module_from_bytes(bytes == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(bytes, bytes + size));
}

}  // namespace

}  // namespace kelvano

extern "C" {

const char* kelvano_version(void) { return kelvano::LIBRARY_VERSION; }

kelvano_result* kelvano_convert(const uint8_t* module, size_t size, const char* config, const char* name) {
  using namespace kelvano;
  return run([&](kelvano_result& result) {
    const std::string module_name = text_or(name, "");
    std::ostringstream console, warnings;
    // Shares the stream that load_settings_from is given for its warnings, so the lines keep the
    // order they arose in.
    const kelvano::NoteLine note = [&warnings](const std::string& line) { warnings << line; };
    Settings settings;
    try {
      load_settings_from(settings, config_from_text("kelvano.ini", text_or(config, "[channels]\n")), console, warnings,
                         module_name);
      const Song loaded = load_module_for_conversion(module_of(module, size), settings, module_name, note);
      const SongToPlay song = song_to_convert(loaded, settings, module_name, note);
      TrackWriter track;
      const SongPlayed played = write_song(loaded, settings, song, track, Reporter{});
      result.bytes = written(track.sink);
      // Needs the entries that write_song reached, so it comes last; an empty line adds nothing to
      // the stream.
      note(further_songs_line(loaded, settings, played.reached, module_name));
    } catch (...) {
      // Without this, lines told before a failure would be lost, such as the one on further songs
      // that precedes error 7.
      add_lines(result.warnings, warnings.str());
      throw;
    }
    add_lines(result.warnings, warnings.str());
  });
}

kelvano_result* kelvano_suggest(const uint8_t* module, size_t size, const char* name, int named) {
  using namespace kelvano;
  return run([&](kelvano_result& result) {
    std::string header;
    if (named != 0) {
      // A null name becomes empty, which can_name_sections refuses, so it ends in the warning and
      // plain sections.
      header = text_or(name, "");
      if (!can_name_sections(header)) {
        result.warnings.push_back("kelvano-instruments: " + header +
                                  ": a section cannot be named after it (a bracket or a control character in the "
                                  "name); the sections printed are plain ones");
        header.clear();
      }
    }
    const std::string text = suggest_sections(module_of(module, size), header);
    result.bytes.assign(text.begin(), text.end());
  });
}

kelvano_result* kelvano_suggest_soundfont(const uint8_t* module, size_t size, const char* soundfont) {
  using namespace kelvano;
  return run([&](kelvano_result& result) {
    OwnSoundSections made = suggest_own_sound(module_of(module, size), "", text_or(soundfont, "song.sf2"));
    result.bytes = std::move(made.soundfont);
    result.text = std::move(made.sections);
  });
}

const char* kelvano_format(const uint8_t* head, size_t size) {
  if (head == nullptr) return nullptr;
  const std::optional<kelvano::ModuleFormat> format = kelvano::recognise_format(std::span<const uint8_t>(head, size));
  if (!format) return nullptr;
  switch (*format) {
    case kelvano::ModuleFormat::IT: return "it";
    case kelvano::ModuleFormat::XM: return "xm";
    case kelvano::ModuleFormat::S3M: return "s3m";
    case kelvano::ModuleFormat::MOD: return "mod";
  }
  return nullptr;
}

kelvano_result* kelvano_songs(const uint8_t* module, size_t size) {
  using namespace kelvano;
  return run([&](kelvano_result& result) { result.songs = song_lengths(module_of(module, size)); });
}

int kelvano_result_ok(const kelvano_result* result) { return result != nullptr && result->ok ? 1 : 0; }
// -1 stands for success and for a null result alike; kelvano_result_ok tells them apart.
int kelvano_result_error(const kelvano_result* result) { return result != nullptr ? result->error : -1; }
const char* kelvano_result_error_text(const kelvano_result* result) {
  return result != nullptr ? result->error_text.c_str() : "";
}
const char* kelvano_result_error_reason(const kelvano_result* result) {
  return result != nullptr ? result->error_reason.c_str() : "";
}

const uint8_t* kelvano_result_bytes(const kelvano_result* result, size_t* size) {
  // The size is written even for a null result, as 0, and decides whether there are bytes to read.
  if (size != nullptr) *size = result != nullptr ? result->bytes.size() : 0;
  return result != nullptr ? result->bytes.data() : nullptr;
}

const char* kelvano_result_text(const kelvano_result* result) { return result != nullptr ? result->text.c_str() : ""; }

size_t kelvano_result_warning_count(const kelvano_result* result) {
  return result != nullptr ? result->warnings.size() : 0;
}
const char* kelvano_result_warning(const kelvano_result* result, size_t index) {
  return result != nullptr && index < result->warnings.size() ? result->warnings[index].c_str() : "";
}

size_t kelvano_result_song_count(const kelvano_result* result) { return result != nullptr ? result->songs.size() : 0; }
int kelvano_result_song(const kelvano_result* result, size_t index, kelvano_song* song) {
  if (result == nullptr || song == nullptr || index >= result->songs.size()) return 0;
  const kelvano::SongLength& length = result->songs[index];
  *song = {length.first_entry, length.rows, length.seconds};
  return 1;
}

void kelvano_result_free(kelvano_result* result) { delete result; }

}  // extern "C"
