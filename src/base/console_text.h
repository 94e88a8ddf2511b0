// Text that comes from a module or a file, made safe to show: a module's name
// or message must not be able to move a terminal's cursor, set its title, reach
// its clipboard (OSC 52) or clear its screen.
#pragma once

#include <string>
#include <string_view>

namespace kelvano {

// For the console: C0 control characters but the line feed and TAB, and DEL,
// as "?". With `one_line`, a line feed too.
std::string console_safe(std::string_view text, bool one_line = false);

// For text files that a terminal shows later: as console_safe with
// `one_line`, and invalid UTF-8 and the C1 code points (U+0080..U+009F) as "?"
// too, a "?" for each byte of them.
std::string text_safe(std::string_view text);

// A message's line ends as the console has them: a CR, or CR LF, ends a line,
// and the text ends with a line end (none for an empty text).
std::string console_lines(std::string_view text);

}  // namespace kelvano
