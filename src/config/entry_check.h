// Inside the configuration: what is reported of entry lines that do not say
// what they seem to (shared by every section's reader).
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "config/config.h"

namespace kelvano {

// "; <hint>" for the slips that make a line read otherwise than it looks:
// spaces around "=" or ",", a comment that does not begin its line; "" for none.
std::string spacing_hint(std::string_view line);

// True for one to five decimal digits, the only texts a value reads as written.
bool is_plain_number(std::string_view text);

// The k-th value as a number: a plain number as written, any other text as
// parse_decimal reads it (16 bits, wrapping).
long entry_value(std::string_view line, int k);

// `"<text>" is not a number and was read as <n>` for each of the line's first
// `count` values that is not one (and `... not a number below 65536 ...` for
// one that parse_decimal wraps); "" when all are.
std::string misread_values(std::string_view line, int count);

// "<file>:<line>: "<text>"": where an entry line stands, and what it says.
std::string entry_place(const IniFile& file, IniReader& reader, std::string_view line);

// The reader of a section whose header was found at `behind_header` by the
// line-start search, positioned for ini_next_entry(section, ...).
IniReader reader_at(const std::string& section, size_t behind_header);

// One warning line for line `number` (from 1) of the file, as warn_entry writes it.
void warn_line(const IniFile& file, size_t number, std::string_view line, const std::string& message,
               std::ostream& console, std::ostream& warnings);

// One warning line on `warnings`, "<file>:<line>: "<text>": <message>", after
// `console` is flushed so that the two read in order.
void warn_entry(const IniFile& file, IniReader& reader, std::string_view line, const std::string& message,
                std::ostream& console, std::ostream& warnings);

}  // namespace kelvano
