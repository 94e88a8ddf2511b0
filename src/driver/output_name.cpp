#include "driver/driver.h"

namespace kelvano {

namespace {

// Length of the UTF-8 sequence a lead byte starts, or 0 for no lead byte.
size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = sequence_length(lead);
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    if (length > 2) {
      const auto second = static_cast<unsigned char>(text[i + 1]);
      if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
          (lead == 0xF4 && second > 0x8F))
        return false;
    }
    i += length;
  }
  return true;
}

// A cut after eight bytes backs up to the start of the character it would split.
void end_on_character(std::string& stem, std::string_view file) {
  if (stem.size() >= file.size() || !is_valid_utf8(file)) return;
  size_t end = stem.size();
  while (end > 0 && (static_cast<unsigned char>(file[end]) & 0xC0) == 0x80) --end;
  stem.resize(end);
}

}  // namespace

std::string make_output_name(const std::string& module_path) {
  const size_t slash = module_path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : module_path.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? module_path : module_path.substr(slash + 1);
  std::string stem;
  for (size_t i = 0; i < file.size() && stem.size() < 8; ++i) {
    // A leading "." belongs to the name; it is not the extension's.
    if (file[i] == '.' && i > 0) break;
    stem.push_back(file[i]);
  }
  end_on_character(stem, file);
  return directory + stem + ".mid";
}

}  // namespace kelvano
