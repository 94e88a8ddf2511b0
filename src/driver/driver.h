// The program's entry: banner, configuration, command line, the order of a
// run, output naming and the help pages.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/convert.h"

namespace kelvano {

enum Page { PAGE_BANNER, PAGE_USAGE, PAGE_C, PAGE_I, PAGE_H };

// The text a store of (x, y, z) triples carries: one character per triple,
// (3x + y - z) mod 256, the store ending at its first zero byte; the last
// triple is never shown.
std::string descramble(std::span<const uint8_t> store);
std::string page_text(Page page);

// A shown page holds at most this many characters less one.
inline constexpr size_t PAGE_BUFFER_SIZE = 1500;

void show_banner(std::ostream& console);

// The page a sole argument asks for (letter case ignored), if any.
std::optional<Page> keyword_page(std::string_view argument);

// Prints the module summary and the progress lines of a conversion on `console`.
Reporter console_reporter(std::ostream& console);

// The MIDI file's name when none is given: at most eight characters of the
// module's file name before its first "." (a leading "." kept), then ".mid",
// in the module's directory.
std::string make_output_name(const std::string& module_path);

// Where kelvano looked for kelvano.ini and where an example of it is: the
// line that follows error 200 on standard error (the help pages themselves
// need a kelvano.ini).
std::string missing_configuration_hint();

// One run with the given arguments; returns the process exit status.
int run_converter(int argc, const char* const* argv, std::ostream& console, std::ostream& warnings);

}  // namespace kelvano
