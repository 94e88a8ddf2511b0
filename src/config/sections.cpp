#include <algorithm>
#include <array>
#include <vector>

#include "config/config.h"
#include "config/entry_check.h"

namespace kelvano {

namespace {

// The sections found as headers that begin a line (all but [channels]).
constexpr std::array<const char*, 4> LINE_SECTIONS = {"instruments", "song", "sound", "midi"};

struct Line {
  size_t begin;
  size_t end;  // at its line feed or the end of the text
};

std::vector<Line> lines_of(const std::string& text) {
  std::vector<Line> lines;
  for (size_t begin = 0; begin < text.size();) {
    const size_t end = std::min(text.find('\n', begin), text.size());
    lines.push_back({begin, end});
    begin = end + 1;
  }
  return lines;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when `text` at `at` begins with `word`, letter case ignored.
bool starts_with_word(std::string_view text, size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (lower(text[at + i]) != lower(word[i])) return false;
  return true;
}

// The name of the line section whose header ("[name]" or "[name <module>]")
// begins at `open`, or nullptr.
const char* line_section_at(std::string_view text, size_t open) {
  for (const char* name : LINE_SECTIONS) {
    const size_t after = open + 1 + std::string_view(name).size();
    if (starts_with_word(text, open + 1, name) && after < text.size() && (text[after] == ']' || text[after] == ' '))
      return name;
  }
  return nullptr;
}

// The header text between "[" and "]" of a line that is a header, if it is one.
std::optional<std::string_view> header_of(std::string_view text, const Line& line) {
  if (line.begin >= line.end || text[line.begin] != '[') return std::nullopt;
  const size_t close = text.find(']', line.begin);
  if (close == std::string_view::npos || close >= line.end) return std::nullopt;
  return text.substr(line.begin + 1, close - line.begin - 1);
}

bool names_a_module(std::string_view module) {
  return !module.empty() && module.find_first_of("[]\n") == std::string_view::npos;
}

}  // namespace

std::optional<size_t> ini_find_line_header(const std::string& section, const IniFile& file) {
  for (const Line& line : lines_of(file.text)) {
    const std::optional<std::string_view> header = header_of(file.text, line);
    if (header && equals_ignore_case(*header, section)) return line.begin + header->size() + 2;
  }
  return std::nullopt;
}

std::string module_file_name(const std::string& module_path) { return module_path.substr(module_path.rfind('/') + 1); }

std::optional<size_t> find_section_for(const std::string& section, const IniFile& file, const std::string& module) {
  if (names_a_module(module))
    if (const std::optional<size_t> named = ini_find_line_header(section + " " + module, file)) return named;
  return ini_find_line_header(section, file);
}

bool named_section_for(const std::string& section, const IniFile& file, const std::string& module) {
  return names_a_module(module) && ini_find_line_header(section + " " + module, file).has_value();
}

void warn_section_slips(const IniFile& file, std::ostream& console, std::ostream& warnings) {
  const std::string& text = file.text;
  const std::vector<Line> lines = lines_of(text);
  size_t last_header = 0;  // the line after the last header of a line section
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::optional<std::string_view> header = header_of(text, lines[i]);
    if (header && line_section_at(text, lines[i].begin) != nullptr) last_header = i + 1;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    IniReader reader;
    reader.entry_start = line.begin;
    const std::string_view content = std::string_view(text).substr(line.begin, line.end - line.begin);
    const size_t open = content.rfind('[');
    // An unclosed "[" once hid every section after it.
    if (i + 1 < last_header && open != std::string_view::npos && content.find(']', open) == std::string_view::npos) {
      warn_entry(file, reader, content, "a \"[\" without \"]\" on its line; the sections after it are read all the same",
                 console, warnings);
      continue;
    }
    // A header glued to an entry line (a section appended to a file without a
    // final line feed) is no header.
    if (content.empty() || content[0] == ';') continue;
    for (size_t at = content.find('[', 1); at != std::string_view::npos; at = content.find('[', at + 1)) {
      const char* name = line_section_at(text, line.begin + at);
      if (name == nullptr) continue;
      warn_entry(file, reader, content,
                 std::string("the [") + name + "] header inside this line is not read: a section header begins its line",
                 console, warnings);
      break;
    }
  }
}

}  // namespace kelvano
