#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include "config/config.h"
#include "config/entry_check.h"

namespace kelvano {

namespace {

// The sections found as headers that begin a line (all but [channels]).
constexpr std::array<const char*, 5> LINE_SECTIONS = {"instruments", "song", "sound", "midi", "input"};
// Every section kelvano reads.
constexpr std::array<const char*, 6> ALL_SECTIONS = {"channels", "instruments", "song", "sound", "midi", "input"};

struct Line {
  size_t begin;
  size_t end;  // at its line feed or the end of the text
};

// Calls `visit(line, number)` for each line of the text that holds a "[",
// in turn, numbered from 1, until it returns false: every header and every
// slip stands on such a line. No list of the lines is kept, and the lines
// between are passed over at the speed of a search, so a text of any length
// costs its own size alone.
template <typename Visit>
void for_each_bracket_line(const std::string& text, Visit visit) {
  size_t number = 1;
  size_t counted = 0;  // the line numbers are counted up to here
  for (size_t open = text.find('['); open != std::string::npos;) {
    const size_t newline_before = open == 0 ? std::string::npos : text.rfind('\n', open - 1);
    const size_t begin = newline_before == std::string::npos ? 0 : newline_before + 1;
    number += static_cast<size_t>(std::count(text.begin() + static_cast<long>(counted),
                                             text.begin() + static_cast<long>(begin), '\n'));
    counted = begin;
    const size_t end = std::min(text.find('\n', open), text.size());
    if (!visit(Line{begin, end}, number)) return;
    open = end < text.size() ? text.find('[', end) : std::string::npos;
  }
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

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

// The names a module's sections may carry, the first that has one counting:
// its path as typed (where it has a folder), then its file name.
std::vector<std::string> module_names(const std::string& module) {
  std::vector<std::string> names;
  const std::string file = module_file_name(module);
  if (file != module && names_a_module(module)) names.push_back(module);
  if (names_a_module(file)) names.push_back(file);
  return names;
}

// Letters that differ, are missing or are extra, at most `most` of them
// (more: most + 1).
size_t edits_between(std::string_view a, std::string_view b, size_t most) {
  std::vector<size_t> row(b.size() + 1), next(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    next[0] = i;
    for (size_t j = 1; j <= b.size(); ++j)
      next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1)});
    std::swap(row, next);
  }
  return std::min(row[b.size()], most + 1);
}

// The section a slip of the pen in a header's first word means, where it is
// near one (a letter or two off) but none of them.
const char* meant_section(std::string_view word) {
  if (word.size() < 3 || word.size() > 16) return nullptr;
  for (const char* name : ALL_SECTIONS)
    if (equals_ignore_case(word, name)) return nullptr;
  for (const char* name : ALL_SECTIONS)
    if (edits_between(word, name, 2) <= 2) return name;
  return nullptr;
}

struct Slips {
  const IniFile& file;
  std::ostream& console;
  std::ostream& warnings;
  void warn(const Line& line, size_t number, const std::string& message) {
    warn_line(file, number, std::string_view(file.text).substr(line.begin, line.end - line.begin), message, console,
              warnings);
  }
};

// A header line's own slips: a name a letter off, a module named without
// its extension, a section that an earlier one of its kind hides.
void check_header(Slips& slips, const Line& line, size_t number, std::string_view header,
                  std::map<std::string, size_t>& first_of) {
  const size_t space = header.find(' ');
  const std::string_view word = header.substr(0, space);
  if (const char* meant = meant_section(word)) {
    slips.warn(line, number,
               std::string("kelvano reads no [") + std::string(word) + "] section: [" + meant + "] is meant, and this "
               "one is not read");
    return;
  }
  const bool known = std::any_of(ALL_SECTIONS.begin(), ALL_SECTIONS.end(),
                                 [&](const char* name) { return equals_ignore_case(word, name); });
  if (!known) return;
  const std::string_view module = space == std::string_view::npos ? "" : header.substr(space + 1);
  if (!module.empty() && module.find('.') == std::string_view::npos)
    slips.warn(line, number,
               "a section named after a module names its file as the command line does, with its extension (as [" +
                   std::string(word) + " " + std::string(module) + ".it]); this one serves no module");
  const auto [first, added] = first_of.try_emplace(lowered(header), number);
  if (added) return;
  std::string message = "a second [" + std::string(header) + "] section: only the first, at line " +
                        std::to_string(first->second) + ", is read";
  if (!module.empty())
    message += "; modules of one name in two folders take sections named with their paths as typed, as [" +
               std::string(word) + " folder/" + std::string(module) + "]";
  slips.warn(line, number, message);
}

}  // namespace

std::optional<size_t> ini_find_line_header(const std::string& section, const IniFile& file) {
  std::optional<size_t> found;
  for_each_bracket_line(file.text, [&](const Line& line, size_t) {
    const std::optional<std::string_view> header = header_of(file.text, line);
    if (header && equals_ignore_case(*header, section)) found = line.begin + header->size() + 2;
    return !found;
  });
  return found;
}

std::string module_file_name(const std::string& module_path) { return module_path.substr(module_path.rfind('/') + 1); }

std::optional<size_t> find_section_for(const std::string& section, const IniFile& file, const std::string& module) {
  for (const std::string& name : module_names(module))
    if (const std::optional<size_t> named = ini_find_line_header(section + " " + name, file)) return named;
  return ini_find_line_header(section, file);
}

bool named_section_for(const std::string& section, const IniFile& file, const std::string& module) {
  return !section_name_for(section, file, module).empty();
}

std::string section_name_for(const std::string& section, const IniFile& file, const std::string& module) {
  for (const std::string& name : module_names(module))
    if (ini_find_line_header(section + " " + name, file)) return name;
  return "";
}

void warn_section_slips(const IniFile& file, std::ostream& console, std::ostream& warnings) {
  const std::string& text = file.text;
  size_t last_header = 0;  // the number of the last line that heads a line section
  for_each_bracket_line(text, [&](const Line& line, size_t number) {
    if (header_of(text, line) && line_section_at(text, line.begin) != nullptr) last_header = number;
    return true;
  });
  Slips slips{file, console, warnings};
  std::map<std::string, size_t> first_of;  // each header met, and its line
  for_each_bracket_line(text, [&](const Line& line, size_t number) {
    const std::string_view content = std::string_view(text).substr(line.begin, line.end - line.begin);
    if (const std::optional<std::string_view> header = header_of(text, line)) {
      check_header(slips, line, number, *header, first_of);
      return true;
    }
    const size_t open = content.rfind('[');
    const bool unclosed = open != std::string_view::npos && content.find(']', open) == std::string_view::npos;
    // A header that lacks its "]" heads nothing.
    if (unclosed && open == 0) {
      for (const char* name : ALL_SECTIONS) {
        const size_t after = 1 + std::string_view(name).size();
        if (starts_with_word(content, 1, name) && (content.size() == after || content[after] == ' ')) {
          slips.warn(line, number, std::string("a header without its \"]\": the [") + name +
                                       "] section it begins is not read");
          return true;
        }
      }
    }
    // An unclosed "[" once hid every section after it.
    if (number < last_header && unclosed) {
      slips.warn(line, number, "a \"[\" without \"]\" on its line; the sections after it are read all the same");
      return true;
    }
    // A header glued to an entry line (a section appended to a file without a
    // final line feed) is no header.
    if (content.empty() || content[0] == ';') return true;
    for (size_t at = content.find('[', 1); at != std::string_view::npos; at = content.find('[', at + 1)) {
      const char* name = line_section_at(text, line.begin + at);
      if (name == nullptr) continue;
      slips.warn(line, number,
                 std::string("the [") + name + "] header inside this line is not read: a section header begins its line");
      break;
    }
    return true;
  });
}

}  // namespace kelvano
