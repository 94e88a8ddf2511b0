/*
 * Runs the command line: checks the arguments, opens the module, reads its header, then prints the
 * suggested sections. Sections go to out and every message to err, so redirected output holds
 * nothing but sections. The result is the exit code, 0 only when the text was written.
 */
#include <new>

#include "base/console_text.h"
#include "base/errors.h"
#include "config/config.h"
#include "instruments/instruments.h"

namespace kelvano {

namespace {

constexpr const char* USAGE = "usage: kelvano-instruments [--named] <module.it>\n";

// The module's file name for section headers, where it can stand in one: no
// bracket, no character a terminal acts on.
bool can_name_sections(const std::string& name) {
  // A name that text_safe would alter is refused rather than printed altered.
  return !name.empty() && name.find_first_of("[]") == std::string::npos && text_safe(name) == name;
}

}  // namespace

int run_instruments_tool(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  // The option raises the expected count from 2 to 3, so "--named" alone gets the usage text
  // instead of being taken for a path.
  const bool named = argc >= 2 && std::string(argv[1]) == "--named";
  if (argc != (named ? 3 : 2)) {
    err << USAGE;
    return 1;
  }
  const std::string path = argv[argc - 1];
  std::optional<ModuleData> module = open_module(path);
  if (!module) {
    err << "kelvano-instruments: " << console_safe(path, true) << ": no readable file of that name\n";
    return 1;
  }
  try {
    ModuleInfo info;
    read_module_header(*module, info);
    ModuleSuggestions suggestions = suggest_instruments(*module, info);
    if (named) {
      const std::string name = module_file_name(path);
      // A name that cannot stand in a header costs only a message: module stays empty, plain
      // sections are printed and the exit code is unaffected.
      if (can_name_sections(name)) suggestions.module = name;
      else
        err << "kelvano-instruments: " << console_safe(name, true)
            << ": a section cannot be named after it (a bracket or a control character in the name); the sections "
               "printed are plain ones\n";
    }
    // Flushed before the stream is tested, so that a write failing only at the flush still returns
    // 1.
    out << instrument_section_text(suggestions) << std::flush;
    return out ? 0 : 1;
  } catch (const FatalError& error) {
    if (error.code == ERR_NOT_IT)
      err << "kelvano-instruments: " << console_safe(path, true) << ": not an Impulse Tracker module\n";
    else err << "kelvano-instruments: " << console_safe(path, true) << ": " << error.what();
    return 1;
  } catch (const std::bad_alloc&) {
    err << "kelvano-instruments: out of memory\n";
    return 1;
  }
}

}  // namespace kelvano
