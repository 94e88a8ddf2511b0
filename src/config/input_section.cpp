/*
 * Turns the section found for a module into a set of format switches. Entries are walked in turn,
 * and each comma-separated name of a formats entry is matched against a table whose member
 * pointers tell which switch to set. Unknown entries and names are reported and passed over, and
 * the rest still counts.
 */
#include "config/config.h"
#include "config/entry_check.h"

namespace kelvano {

namespace {

struct FormatKey {
  const char* name;
  bool InputSettings::*on;
};
constexpr FormatKey FORMAT_KEYS[] = {{"mod", &InputSettings::mod}, {"s3m", &InputSettings::s3m}, {"xm", &InputSettings::xm}};

std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

InputSettings read_input_section(const IniFile& file, const std::string& module, std::ostream& console,
                                 std::ostream& warnings) {
  InputSettings input;
  const std::optional<size_t> start = find_section_for("input", file, module);
  if (!start) return input;
  IniReader reader = reader_at("input", *start);
  while (auto line = ini_next_entry("input", file, reader)) {
    const std::string key = ini_key(*line);
    if (!equals_ignore_case(key, "formats")) {
      warn_entry(file, reader, *line, "not an input entry; line ignored" + spacing_hint(*line), console, warnings);
      continue;
    }
    // A line without "=" is all key, so the min stops at the line's end and the list is empty.
    const std::string_view list = std::string_view(*line).substr(std::min(line->size(), key.size() + 1));
    // With "mod, xm" (7 characters) begin goes 0, 4, 8 and the loop ends; an empty list takes one
    // pass with an empty name.
    for (size_t begin = 0; begin <= list.size();) {
      const size_t comma = std::min(list.find(',', begin), list.size());
      const std::string name = trimmed(list.substr(begin, comma - begin));
      begin = comma + 1;
      const FormatKey* known = nullptr;
      for (const FormatKey& format : FORMAT_KEYS)
        if (equals_ignore_case(name, format.name)) known = &format;
      if (known != nullptr) {
        // Switches are only turned on here, so several formats lines add up.
        input.*known->on = true;
      } else if (!name.empty()) {
        warn_entry(file, reader, *line, "\"" + name + "\" is not a format kelvano reads (mod, s3m, xm); it is left out",
                   console, warnings);
      }
    }
  }
  return input;
}

}  // namespace kelvano
