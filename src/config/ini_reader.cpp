#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "config/config.h"
#include "base/errors.h"

namespace kelvano {

namespace {

constexpr int END_OF_TEXT = -1;

struct OpenFile {
  int fd;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

int char_at(const std::string& text, size_t pos) {
  if (pos >= text.size()) return END_OF_TEXT;
  return static_cast<unsigned char>(text[pos]);
}

// In place, so that the text never takes more than the file's own size.
void drop_carriage_returns(std::string& text) {
  size_t kept = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    text[kept++] = text[i];
  }
  text.resize(kept);
}

// The configuration error for a file that is there but cannot be read, with why.
[[noreturn]] void fail_unreadable(const std::string& name, const std::string& why) {
  throw FatalError(ERR_CONFIG_NOT_FOUND, "[error 200]: (\"" + name + "\") " + error_message(ERR_CONFIG_NOT_FOUND) + "\n",
                   name + " is there but cannot be read: " + why);
}

// Skips comment lines, empty lines and NUL bytes from `pos`. Returns the
// character that ends the skip: the first of a line (left at pos - 1), or
// END_OF_TEXT.
int skip_to_line_start(const std::string& text, size_t& pos) {
  for (;;) {
    int c = char_at(text, pos);
    if (c == END_OF_TEXT) return c;
    ++pos;
    if (c == ';') {
      // A comment runs to its line feed; a NUL byte cuts it short too.
      for (;;) {
        c = char_at(text, pos);
        if (c == END_OF_TEXT) return c;
        ++pos;
        if (c == '\n' || c == '\0') break;
      }
    }
    if (c == '\n' || c == ';' || c == '\0') continue;
    return c;
  }
}

// Reads the line that begins at pos - 1 up to its line feed, NUL or the end of
// the text, none of which is kept; pos is left behind the line's end.
std::string read_line(const std::string& text, size_t& pos, bool& has_bracket) {
  size_t begin = pos - 1;
  size_t end = begin;
  has_bracket = false;
  while (end < text.size() && text[end] != '\n' && text[end] != '\0') {
    if (text[end] == '[') has_bracket = true;
    ++end;
  }
  pos = end < text.size() ? end + 1 : end;
  return text.substr(begin, end - begin);
}

}  // namespace

void fail_config(int code, const std::string& name) {
  throw FatalError(ERR_CONFIG_NOT_FOUND + code, "[error 20" + std::to_string(code) + "]: (\"" + name + "\") " +
                                   error_message(ERR_CONFIG_NOT_FOUND + code) + "\n");
}

IniFile config_from_text(std::string name, std::string_view text) {
  IniFile file{std::move(name), std::string(text)};
  drop_carriage_returns(file.text);
  return file;
}

IniFile config_open(const std::string& name) {
  // Non-blocking, so that a FIFO cannot hold the run at its open; only a
  // regular file is a configuration (a device or a FIFO could be read forever).
  const OpenFile file{::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  const int fd = file.fd;
  if (fd < 0 && errno == ENOENT) fail_config(0, name);
  if (fd < 0) fail_unreadable(name, std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    fail_unreadable(name, S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file");
  IniFile read{name, {}};
  // Read in place into room of the file's size, so a large file is held once.
  std::string& text = read.text;
  text.reserve(static_cast<size_t>(info.st_size) + 1);
  constexpr size_t MORE = 65536;  // should the file have grown since
  for (;;) {
    const size_t room = text.capacity() - text.size();
    const size_t want = room > 0 ? room : MORE;
    const size_t at = text.size();
    text.resize(at + want);
    const ssize_t got = ::read(fd, text.data() + at, want);
    text.resize(at + (got > 0 ? static_cast<size_t>(got) : 0));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail_unreadable(name, std::strerror(errno));
    if (got == 0) break;
  }
  drop_carriage_returns(text);
  return read;
}

size_t ini_find_section(const std::string& section, const IniFile& file) {
  const std::string& text = file.text;
  size_t pos = 0;
  for (;;) {
    size_t open = text.find('[', pos);
    if (open == std::string::npos) fail_config(3, section);
    size_t end = open + 1;
    while (end < text.size() && text[end] != ']') {
      if (text[end] == '\n' || text[end] == '\0') fail_config(2, section);
      ++end;
    }
    if (end >= text.size()) fail_config(2, section);
    std::string_view name(text.data() + open + 1, end - open - 1);
    if (equals_ignore_case(name, section)) return end + 1;
    pos = end + 1;
  }
}

std::optional<std::string> ini_next_entry(const std::string& section, const IniFile& file,
                                          IniReader& reader) {
  if (!reader.last_section_name || !equals_ignore_case(*reader.last_section_name, section)) {
    reader.next_entry_offset = 0;
    reader.section_start.reset();
  }
  reader.last_section_name = section;
  // The text does not change, so the header found first is the one every
  // later search would find again.
  if (!reader.section_start) reader.section_start = ini_find_section(section, file);
  const size_t start = *reader.section_start;
  size_t pos = start + reader.next_entry_offset;
  const int first = skip_to_line_start(file.text, pos);
  reader.position = pos;
  if (first == END_OF_TEXT || first == '[') return std::nullopt;
  const size_t line_start = pos - 1;
  bool has_bracket = false;
  std::string line = read_line(file.text, pos, has_bracket);
  // A "[" anywhere in the line ends the section there.
  if (has_bracket) return std::nullopt;
  reader.position = pos;
  reader.next_entry_offset = pos - start;
  reader.entry_start = line_start;
  return line;
}

std::optional<std::string> ini_next_line(const IniFile& file, IniReader& reader) {
  size_t pos = reader.position;
  const int first = skip_to_line_start(file.text, pos);
  if (first == END_OF_TEXT) {
    reader.position = pos;
    return std::nullopt;
  }
  reader.entry_start = pos - 1;
  bool has_bracket = false;
  std::string line = read_line(file.text, pos, has_bracket);
  reader.position = pos;
  return line;
}

size_t ini_line_number(const IniFile& file, IniReader& reader) {
  if (reader.entry_start < reader.counted_offset) {
    reader.counted_offset = 0;
    reader.counted_lines = 1;
  }
  const auto from = file.text.begin() + static_cast<long>(reader.counted_offset);
  const auto to = file.text.begin() + static_cast<long>(std::min(reader.entry_start, file.text.size()));
  reader.counted_lines += static_cast<size_t>(std::count(from, to, '\n'));
  reader.counted_offset = static_cast<size_t>(to - file.text.begin());
  return reader.counted_lines;
}

std::string ini_key(std::string_view line) {
  return std::string(line.substr(0, line.find('=')));
}

std::string ini_string_value(std::string_view line, int k) {
  if (k < 1) return "";
  // Step 1: the k-th character that is a comma or the line's end.
  size_t found = std::string_view::npos;
  int seen = 0;
  for (size_t i = 0; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == ',') {
      if (++seen == k) {
        found = i;
        break;
      }
    }
  }
  if (found == std::string_view::npos || found == 0) return "";
  // Step 2: back from the character before it to the nearest "=" or comma; the
  // line's first character never counts as one.
  size_t j = found - 1;
  while (j > 0 && line[j] != '=' && line[j] != ',') --j;
  if (j == 0) return "";
  return std::string(line.substr(j + 1, found - j - 1));
}

int16_t ini_int_value(std::string_view line, int k) {
  return parse_decimal(ini_string_value(line, k));
}

int16_t parse_decimal(std::string_view text) {
  if (text.empty() || text.size() > 5) return 0;
  uint16_t sum = 0;
  uint16_t power = 1;
  for (size_t i = text.size(); i-- > 0;) {
    const int code = static_cast<signed char>(text[i]);
    sum = static_cast<uint16_t>(sum + static_cast<uint16_t>((code - 48) * power));
    power = static_cast<uint16_t>(power * 10);
  }
  return static_cast<int16_t>(sum);
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace kelvano
