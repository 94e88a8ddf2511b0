/*
 * Picks a mode from the arguments, reads the modules named, and prints the suggested sections on
 * one stream and messages on the other. The plain and --named modes call suggest_for once per
 * module and carry on past one that cannot be read. The --soundfont mode runs through
 * write_own_sound, which prints the sections only after the SoundFont has been committed. The exit
 * status is 1 when a module could not be read or the output could not be written.
 */
#include <cerrno>
#include <cstring>
#include <map>
#include <new>

#include "base/console_text.h"
#include "base/errors.h"
#include "config/config.h"
#include "api/library.h"
#include "companion/companion.h"
#include "midi/midi.h"
#include "output/output.h"

namespace kelvano {

namespace {

constexpr const char* USAGE =
    "usage: kelvano-instruments <module.it>\n"
    "       kelvano-instruments --named <module.it>...\n"
    "       kelvano-instruments --soundfont <file.sf2> <module.it>\n"
    "       kelvano-instruments --help | --version\n";

constexpr const char* HELP =
    "kelvano-instruments prints the sections of kelvano.ini that play a module as it sounds: an\n"
    "[instruments] section (a MIDI channel, a General MIDI program and, for drums, a key per\n"
    "instrument, transpose= lines where a sample sounds at another pitch, drum= lines for kits),\n"
    "the module's songs as comments, and a [sound] section with every switch on.\n"
    "\n"
    "  kelvano-instruments song.it >> kelvano.ini\n"
    "      the sections, plain: for a kelvano.ini that serves this module\n"
    "  kelvano-instruments --named *.it >> kelvano.ini\n"
    "      the sections of each module, headed by its name ([instruments song.it]), for a\n"
    "      kelvano.ini that serves a folder; two modules of one file name in two folders are\n"
    "      headed by their paths as typed\n"
    "  kelvano-instruments --soundfont song.sf2 song.it >> kelvano.ini\n"
    "      writes a SoundFont of the module's own samples to song.sf2 and prints the sections\n"
    "      that play the MIDI file with it (fluidsynth song.sf2 song.mid)\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "It needs no kelvano.ini and writes nothing but the sections, on standard output (and the\n"
    "SoundFont where asked).\n"
    "\"man kelvano-instruments\" tells more.\n";

// The sections for one module; `header` names its sections ("" for plain
// ones). False, with a word on `err`, where it cannot be read.
bool suggest_for(const std::string& path, const std::string& header, std::string& text, std::ostream& err) {
  std::string why;
  std::optional<ModuleData> module = open_module(path, &why);
  if (!module) {
    err << "kelvano-instruments: " << console_safe(path, true) << ": no readable file of that name (" << why << ")\n";
    return false;
  }
  try {
    // The module is given up here and not used again. `text` grows only once suggest_sections has
    // returned, so a FatalError leaves it as it was.
    text += suggest_sections(std::move(*module), header);
    return true;
  } catch (const FatalError& error) {
    err << "kelvano-instruments: " << console_safe(path, true) << ": "
        << (error.detail.empty() ? std::string(error.what()) : error.detail + "\n");
    return false;
  }
}

// The header names of --named modules: each one's file name, or its path as
// typed where two of them share a file name.
std::vector<std::string> header_names(const std::vector<std::string>& paths, std::ostream& err) {
  // Counted over all paths first, because a name's uniqueness is known only then: a/song.it and
  // b/song.it both keep their paths, while b/other.it beside them becomes other.it.
  std::map<std::string, int> uses;
  for (const std::string& path : paths) ++uses[module_file_name(path)];
  std::vector<std::string> names;
  for (const std::string& path : paths) {
    const std::string name = uses[module_file_name(path)] > 1 ? path : module_file_name(path);
    if (can_name_sections(name)) {
      names.push_back(name);
      continue;
    }
    err << "kelvano-instruments: " << console_safe(name, true)
        << ": a section cannot be named after it (a bracket or a control character in the name); the sections "
           "printed are plain ones\n";
    // The empty entry keeps the list in step with `paths`: run_instruments_tool reads both with
    // one index.
    names.push_back("");
  }
  return names;
}

}  // namespace

namespace {

// --soundfont: the module's own SoundFont written to `soundfont` (made beside
// it and moved onto it when whole, as kelvano writes its files), then the
// sections that play with it.
int write_own_sound(const std::string& soundfont, const std::string& path, std::ostream& out, std::ostream& err) {
  std::string why;
  std::optional<ModuleData> module = open_module(path, &why);
  if (!module) {
    err << "kelvano-instruments: " << console_safe(path, true) << ": no readable file of that name (" << why << ")\n";
    return 1;
  }
  try {
    // Checked before the output is opened, so that a module is not replaced by the SoundFont:
    // neither the one being read, known by device and inode even under another name, nor another
    // file whose format is recognised. It must also precede the move below, which gives the module
    // away.
    if (is_same_file(soundfont, module->device, module->inode) || format_of_file(soundfont)) {
      err << "kelvano-instruments: " << console_safe(soundfont, true) << " holds a module; name another file for the SoundFont\n";
      return 1;
    }
    const OwnSoundSections made = suggest_own_sound(std::move(*module), "", soundfont);
    MidiOutput output;
    open_midi_output(output, soundfont);
    reserve_midi_output(output, made.soundfont.size());
    // Written as kelvano writes its files' bytes.
    TrackWriter file;
    file.sink.fd = output.fd;
    file.sink.buffer = made.soundfont;
    // The buffer is handed over already filled, so the count of used bytes is set to its whole
    // size before the flush.
    file.sink.used = file.sink.buffer.size();
    flush_output(file);
    // Committed before the sections are printed: if a step up to here throws, no sections appear
    // for a SoundFont that was not put in place.
    commit_midi_output(output);
    out << made.sections << std::flush;
    return out ? 0 : 1;
  } catch (const FatalError& error) {
    err << "kelvano-instruments: " << console_safe(path, true) << ": "
        << (error.detail.empty() ? std::string(error.what()) : console_safe(error.detail, true) + "\n");
    return 1;
  } catch (const std::bad_alloc&) {
    err << "kelvano-instruments: out of memory\n";
    return 1;
  }
}

}  // namespace

int run_instruments_tool(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  // With no argument `first` is empty, and the count check further down prints the usage.
  const std::string first = argc >= 2 ? argv[1] : "";
  if (argc == 4 && first == "--soundfont") return write_own_sound(argv[2], argv[3], out, err);
  if (argc == 2 && first == "--help") {
    out << HELP << std::flush;
    return out ? 0 : 1;
  }
  if (argc == 2 && first == "--version") {
    out << "kelvano-instruments " << LIBRARY_VERSION << "\n" << std::flush;
    return out ? 0 : 1;
  }
  const bool named = first == "--named";
  // Plain mode takes exactly one path and --named at least one. Any other word beginning with "--"
  // is refused rather than taken as a path, which also catches --help or --soundfont with the
  // wrong number of arguments; a file of such a name can be given as ./--name.
  if ((!named && argc != 2) || (named && argc < 3) || (!named && first.starts_with("--"))) {
    err << USAGE;
    return 1;
  }
  const std::vector<std::string> paths(argv + (named ? 2 : 1), argv + argc);
  // Plain mode gets one empty header per path, so the loop can index both lists alike.
  const std::vector<std::string> headers = named ? header_names(paths, err) : std::vector<std::string>(paths.size());
  try {
    bool all = true;
    for (size_t i = 0; i < paths.size(); ++i) {
      std::string text;
      // The call stands left of && so that it runs even after an earlier failure; the other way
      // round, the first unreadable module would stop the rest from being tried.
      all = suggest_for(paths[i], headers[i], text, err) && all;
      // Cleared so that a value found after the write does not stem from reading the module.
      errno = 0;
      // Flushed for each module, so a write error shows at once, and sections already printed stay
      // when a later module fails.
      out << text << std::flush;
      if (!out) {
        // Saved before anything is written to `err`, which could change errno.
        const int cause = errno;
        err << "kelvano-instruments: cannot write the sections to standard output"
            << (cause != 0 ? std::string(": ") + std::strerror(cause) : std::string()) << "\n";
        return 1;
      }
    }
    return all ? 0 : 1;
  } catch (const std::bad_alloc&) {
    err << "kelvano-instruments: out of memory\n";
    return 1;
  }
}

}  // namespace kelvano
