#include "api/library.h"

#include "base/errors.h"
#include "formats/formats.h"

namespace kelvano {

namespace {

bool asked_for(const InputSettings& input, ModuleFormat format) {
  return (format == ModuleFormat::MOD && input.mod) || (format == ModuleFormat::S3M && input.s3m) ||
         (format == ModuleFormat::XM && input.xm);
}

// A module of another tracker's format is named as such beside the IT error,
// with the line that has kelvano read it where it can.
std::string other_format_reason(ModuleFormat format, const std::string& name) {
  if (!loads_format(format))
    return name + " holds a " + format_name(format) + ", which kelvano does not convert: it converts Impulse Tracker "
           "modules";
  return name + " holds a " + format_name(format) + ", which kelvano converts where kelvano.ini asks for it: put the "
         "line \"formats=" + format_key(format) + "\" under an \"[input]\" header";
}

// A plain "[instruments]" section that names an instrument the module does
// not have was likely written for another module: the one line that says so.
std::string foreign_section_line(const InstrumentMap& instruments, const Song& module, const std::string& name) {
  if (instruments.plain_header.empty()) return "";
  const bool samples = module.samples_only;
  const int count = samples ? module.sample_count : module.instrument_count;
  if (instruments.highest_named <= count) return "";
  const std::string kind = samples ? "sample" : "instrument";
  const std::string file = module_file_name(name);
  return instruments.plain_header + ": the [instruments] section names " + kind + " " +
         std::to_string(instruments.highest_named) + ", and " + file + " has " + std::to_string(count) + " " + kind +
         (count == 1 ? "" : "s") + ": it may be another module's (a section headed \"[instruments " + file +
         "]\" serves that module alone)\n";
}

// A module cut short converts as far as it goes, and says what it lacks.
std::string cut_module_line(const Song& module, const std::string& name) {
  const CutModule& cut = module.cut;
  if (cut.missing.empty()) return "";
  std::string lacks;
  for (size_t i = 0; i < cut.missing.size(); ++i)
    lacks += (i == 0 ? "" : i + 1 == cut.missing.size() ? " and " : ", ") + cut.missing[i];
  return "kelvano: " + name + " is cut short at " + std::to_string(module.source.size) + " bytes, and past its end lie " +
         lacks + "; " + std::to_string(cut.whole_entries) + " of the " + std::to_string(cut.entries) +
         " order entries that name a pattern play a whole one, and the song is converted as far as the file holds it\n";
}

void tell(const NoteLine& note, const std::string& line) {
  if (!line.empty() && note) note(line);
}

// Song 1 was converted (or found empty) and the module holds more: the one
// line that says so. The songs are not counted here: that would play every
// one of them. The header names the module where its sections in kelvano.ini
// are named after it.
std::string songs_line(const Song& module, const Settings& settings, const std::vector<bool>& reached,
                       const std::string& name, const char* song_one) {
  if (!next_song_start(module, reached)) return "";
  const std::string header = settings.section_module.empty() ? "[song]" : "[song " + settings.section_module + "]";
  return "kelvano: " + name + " holds more songs than song 1, which " + song_one +
         "; to convert song N, put a line \"subsong=N\" under a \"" + header + "\" header in kelvano.ini "
         "(kelvano-instruments lists the songs)\n";
}

}  // namespace

Song load_module_for_conversion(ModuleData bytes, const Settings& settings, const std::string& name,
                                const NoteLine& note) {
  // Formats other than Impulse Tracker's are read only where asked for.
  const ModuleFormat format = format_of_module(bytes).value_or(ModuleFormat::IT);
  if (format != ModuleFormat::IT && (!loads_format(format) || !asked_for(settings.input, format)))
    fail_with_error(ERR_NOT_IT, other_format_reason(format, name));
  Song module = load_song(std::move(bytes));
  tell(note, foreign_section_line(settings.instruments, module, name));
  tell(note, cut_module_line(module, name));
  return module;
}

SongToPlay song_to_convert(const Song& module, const Settings& settings, const std::string& name, const NoteLine& note) {
  SongToPlay song;
  if (const std::optional<int> n = settings.song.number) {
    const std::vector<Subsong> songs = find_songs(module);
    if (*n >= 1 && *n <= static_cast<int>(songs.size())) {
      song = song_to_play(songs, *n);
    } else {
      tell(note, settings.song.where + ": the module holds " + std::to_string(songs.size()) +
                     (songs.size() == 1 ? " song" : " songs") + "; song 1 is converted\n");
    }
  }
  if (!song.first_entry && song_one_is_empty(module)) {
    tell(note, songs_line(module, settings, std::vector<bool>(), name, "has no data"));
    fail_with_error(ERR_NO_DATA);
  }
  return song;
}

std::string further_songs_line(const Song& module, const Settings& settings, const std::vector<bool>& reached,
                               const std::string& name) {
  if (settings.song.number) return "";
  return songs_line(module, settings, reached, name, "this file has");
}

}  // namespace kelvano
