/*
 * Replaces what a terminal could act on with question marks and unifies line ends. console_safe
 * judges single bytes and leaves those from 0x80 up alone; text_safe steps through whole UTF-8
 * sequences as sequence_at measures them and sends one-byte ones through console_safe.
 */
#include "base/console_text.h"

namespace kelvano {

namespace {

bool is_control(unsigned char c, bool one_line) {
  if (c == '\t') return false;
  if (c == '\n') return one_line;
  return c < 0x20 || c == 0x7F;
}

// Length of the well-formed UTF-8 sequence at `at`, or 0.
size_t sequence_at(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t length = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k)
    if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 0;
  const auto second = static_cast<unsigned char>(text[at + 1]);
  // Refuses overlong forms (E0, F0), surrogates (ED) and code points above U+10FFFF (F4), which
  // the lead byte alone lets through.
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
      (lead == 0xF4 && second > 0x8F))
    return 0;
  // U+0080..U+009F: C2 80 .. C2 9F.
  if (lead == 0xC2 && second < 0xA0) return 0;
  return length;
}

}  // namespace

std::string console_safe(std::string_view text, bool one_line) {
  std::string safe(text);
  for (char& c : safe)
    if (is_control(static_cast<unsigned char>(c), one_line)) c = '?';
  return safe;
}

std::string text_safe(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t length = sequence_at(text, at);
    if (length == 0) {
      safe.push_back('?');
      // Moves on by one byte only, so the next is tried as a lead itself: C2 85 becomes two
      // question marks.
      ++at;
      continue;
    }
    const std::string piece(text.substr(at, length));
    safe += length == 1 ? console_safe(piece, true) : piece;
    at += length;
  }
  return safe;
}

std::string console_lines(std::string_view text) {
  std::string lines;
  lines.reserve(text.size() + 1);
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\r') {
      lines.push_back(text[at]);
      continue;
    }
    lines.push_back('\n');
    // Takes the line feed of a CR LF with its CR, so "a\r\nb" becomes "a\nb\n" and not three
    // lines.
    if (at + 1 < text.size() && text[at + 1] == '\n') ++at;
  }
  if (!lines.empty() && lines.back() != '\n') lines.push_back('\n');
  return lines;
}

}  // namespace kelvano
