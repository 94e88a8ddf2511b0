/*
 * Decides whether a name tells what an instrument is, and picks the name to show for one. A name
 * is trimmed, must hold a letter, then passes through the address, link, filler and credit tests
 * on a lowered copy or the trimmed text, and last is compared with the song's title. The lookup
 * puts an instrument's own name through this test first, then its samples' names, from the most
 * used down.
 */
#include "song/names.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace kelvano {

namespace {

// Bytes from 0x80 up count as letters, so names in other alphabets pass; the cast keeps a negative
// char out of isalpha, where it is undefined.
bool is_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || static_cast<unsigned char>(c) >= 0x80; }

std::string lowered(std::string_view text) {
  std::string low(text);
  for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return low;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) text.remove_suffix(1);
  return text;
}

bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// "someone@host.domain": an "@" after a letter or digit, then a host with a dot in it.
bool holds_address(std::string_view text) {
  for (size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
    if (at == 0 || !is_alnum(text[at - 1])) continue;
    size_t end = at + 1;
    while (end < text.size() && (is_alnum(text[end]) || text[end] == '.' || text[end] == '-')) ++end;
    const std::string_view host = text.substr(at + 1, end - at - 1);
    const size_t dot = host.find('.');
    if (dot != std::string_view::npos && dot > 0 && dot + 1 < host.size()) return true;
  }
  return false;
}

bool holds_link(const std::string& low) {
  return low.find("://") != std::string::npos || low.find("www.") != std::string::npos;
}

bool one_character_run(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [&](char c) { return c == text.front() || c == ' '; });
}

// "by", "By:", "(c) 1997": who made it, not what it is.
bool is_credit(const std::string& low) {
  if (low.rfind("(c)", 0) == 0) return true;
  // "by: x" is a credit, "bypass" is not, as its third character is a letter.
  return low.rfind("by", 0) == 0 && (low.size() == 2 || !is_letter(low[2]));
}

}  // namespace

bool names_something(std::string_view name, std::string_view title) {
  const std::string_view text = trimmed(name);
  // Also turns away an empty text, since none_of holds for an empty range.
  if (std::none_of(text.begin(), text.end(), is_letter)) return false;
  const std::string low = lowered(text);
  if (holds_address(low) || holds_link(low) || one_character_run(text) || is_credit(low)) return false;
  return low != lowered(trimmed(title));
}

std::optional<std::string> telling_name(const Song& song, int owner) {
  if (owner < 1 || static_cast<size_t>(owner) > song.instruments.size()) return std::nullopt;
  const InstrumentFacts& facts = song.instruments[static_cast<size_t>(owner) - 1];
  if (names_something(facts.name, song.title)) return facts.name;
  // The samples of its note-sample table, by how many notes play each.
  std::array<int, MOST_NAMED_INSTRUMENTS + 1> notes{};
  for (const NoteSample& entry : facts.notes)
    if (entry.sample >= 1 && entry.sample <= MOST_NAMED_INSTRUMENTS) ++notes[entry.sample];
  for (;;) {
    // Equal counts go to the lower sample number; zeroing each count taken lets the loop end. Slot
    // 0 is never counted, so `sample - 1` cannot wrap.
    const auto most = std::max_element(notes.begin(), notes.end());
    if (*most == 0) return std::nullopt;
    const auto sample = static_cast<size_t>(most - notes.begin());
    *most = 0;
    if (sample <= song.samples.size() && names_something(song.samples[sample - 1].name, song.title))
      return song.samples[sample - 1].name;
  }
}

}  // namespace kelvano
