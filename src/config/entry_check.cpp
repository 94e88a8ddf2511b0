/*
 * Finds slips in an entry line and words the warnings about them. spacing_hint and misread_values
 * work from the line alone and return an empty string when there is nothing to say; warn_entry
 * looks up the line number through the reader and passes all to warn_line, which writes the
 * warning.
 */
#include "config/entry_check.h"

#include "base/console_text.h"

namespace kelvano {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The tests on `i` keep the look at both neighbours inside the line when a separator is its first
// or last character.
bool spaces_at_separator(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '=' && line[i] != ',') continue;
    if ((i > 0 && is_blank(line[i - 1])) || (i + 1 < line.size() && is_blank(line[i + 1]))) return true;
  }
  return false;
}

bool space_before_comment(std::string_view line) {
  for (size_t i = 1; i < line.size(); ++i)
    if (line[i] == ';' && is_blank(line[i - 1])) return true;
  return false;
}

}  // namespace

// Each hint begins with "; " so that it can be appended straight to a message; both may apply to
// one line.
std::string spacing_hint(std::string_view line) {
  std::string hint;
  if (spaces_at_separator(line)) hint += "; no spaces may stand around \"=\" or \",\"";
  if (space_before_comment(line)) hint += "; a comment must stand on a line of its own, beginning with \";\"";
  return hint;
}

bool is_plain_number(std::string_view text) {
  // The limit of five digits keeps std::stol in range for the callers: 99999 is the most it can
  // meet.
  return !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A plain number keeps its true value, so a caller can tell that it is too large: 70000 stays
// 70000, where 16-bit arithmetic gives 4464. Other text is read as parse_decimal reads it.
long entry_value(std::string_view line, int k) {
  const std::string value = ini_string_value(line, k);
  if (is_plain_number(value)) return std::stol(value);
  return parse_decimal(value);
}

std::string misread_values(std::string_view line, int count) {
  std::string said;
  for (int k = 1; k <= count; ++k) {
    const std::string value = ini_string_value(line, k);
    // is_plain_number must come first, as std::stol throws on text without digits.
    const bool wraps = is_plain_number(value) && std::stol(value) > 65535;
    if (is_plain_number(value) && !wraps) continue;
    if (!said.empty()) said += " and ";
    said += "\"" + value + (wraps ? "\" is not a number below 65536" : "\" is not a number") + " and was read as " +
            std::to_string(parse_decimal(value));
  }
  return said;
}

std::string entry_place(const IniFile& file, IniReader& reader, std::string_view line) {
  return file.name + ":" + std::to_string(ini_line_number(file, reader)) + ": \"" + std::string(line) + "\"";
}

// Makes a reader that stands behind a header already found. Walk it with the same section name;
// ini_next_entry starts afresh for another.
IniReader reader_at(const std::string& section, size_t behind_header) {
  IniReader reader;
  reader.last_section_name = section;
  reader.section_start = behind_header;
  return reader;
}

void warn_line(const IniFile& file, size_t number, std::string_view line, const std::string& message,
               std::ostream& console, std::ostream& warnings) {
  console.flush();
  // One write a warning: standard error is unbuffered. The line quoted may
  // hold anything; shown, its control characters are "?".
  warnings << (console_safe(file.name + ":" + std::to_string(number) + ": \"" + std::string(line) + "\": " + message, true) +
               "\n");
  warnings.flush();
}

void warn_entry(const IniFile& file, IniReader& reader, std::string_view line, const std::string& message,
                std::ostream& console, std::ostream& warnings) {
  warn_line(file, ini_line_number(file, reader), line, message, console, warnings);
}

}  // namespace kelvano
