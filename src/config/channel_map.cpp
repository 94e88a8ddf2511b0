/*
 * Builds the default channel map and lays the entries of the [channels] section over it.
 * apply_channel_section first warns of a header that stands inside another line, then walks the
 * entries in file order, so a later line for the same tracker channel wins. Channels count from 1
 * in the text and from 0 in the map.
 */
#include <algorithm>

#include "config/config.h"
#include "config/entry_check.h"

namespace kelvano {

namespace {

constexpr const char* CHANNEL_RANGE = "tracker channel must be 1 to 64 and MIDI channel 1 to 16; line ignored";

// The offset of the "[" of the header that the search found.
size_t header_start(const std::string& section, size_t behind_header) { return behind_header - section.size() - 2; }

bool starts_line(const std::string& text, size_t offset) { return offset == 0 || text[offset - 1] == '\n'; }

// True when a header line "[<section>]" of its own begins at or after `from`.
bool own_header_line_after(const IniFile& file, const std::string& section, size_t from) {
  const std::string& text = file.text;
  // Starts at the first line end from `from` on, so the line that holds `from` is not itself
  // tested.
  for (size_t line = text.find('\n', from); line != std::string::npos; line = text.find('\n', line + 1)) {
    const size_t begin = line + 1;
    // The length test comes first; it keeps both bracket lookups inside the text.
    if (begin + section.size() + 2 > text.size() || text[begin] != '[' || text[begin + section.size() + 1] != ']')
      continue;
    if (equals_ignore_case(std::string_view(text).substr(begin + 1, section.size()), section)) return true;
  }
  return false;
}

// The header search takes the first "[channels]" anywhere, in a comment too;
// where that is not a line of its own, the user is told.
void warn_header_inside_line(const IniFile& file, std::ostream& console, std::ostream& warnings) {
  // ini_find_section throws where the header is missing, which ends apply_channel_section before
  // the map is touched.
  const size_t open = header_start("channels", ini_find_section("channels", file));
  if (starts_line(file.text, open)) return;
  IniReader reader;
  const size_t newline_before = file.text.rfind('\n', open);
  // Only entry_start is set by hand, since warn_entry takes the line number from it.
  reader.entry_start = newline_before == std::string::npos ? 0 : newline_before + 1;
  // The last line may have no line end; min then turns npos into the text's size.
  const size_t line_end = std::min(file.text.find('\n', open), file.text.size());
  const std::string line = file.text.substr(reader.entry_start, line_end - reader.entry_start);
  std::string message = "the [channels] section begins here, inside this line";
  if (own_header_line_after(file, "channels", open))
    message += "; the lines under the [channels] header below are not read";
  warn_entry(file, reader, line, message, console, warnings);
}

}  // namespace

ChannelMap default_channel_map() {
  ChannelMap map{};
  for (int i = 0; i < TRACKER_CHANNELS; ++i) map.midi_channel[i] = static_cast<uint8_t>(i / 4);
  return map;
}

void apply_channel_section(ChannelMap& map, const IniFile& file, std::ostream& console,
                           std::ostream& warnings) {
  warn_header_inside_line(file, console, warnings);
  IniReader reader;
  while (auto line = ini_next_entry("channels", file, reader)) {
    if (!equals_ignore_case(ini_key(*line), "channel")) {
      warn_entry(file, reader, *line, "not a channel entry; line ignored" + spacing_hint(*line), console, warnings);
      continue;
    }
    const int tracker = ini_int_value(*line, 1);
    const int midi = ini_int_value(*line, 2);
    // This test also guards the array index below: channel=5,10 passes and stores 9 in entry 4.
    if (tracker < 1 || tracker > TRACKER_CHANNELS || midi < 1 || midi > MIDI_CHANNELS) {
      warn_entry(file, reader, *line, CHANNEL_RANGE + spacing_hint(*line), console, warnings);
      continue;
    }
    map.midi_channel[tracker - 1] = static_cast<uint8_t>(midi - 1);
    // A value can be in range and still no plain number: "0:" reads as 10, because ":" counts as
    // 10. Such a line is applied, but reported.
    const std::string misread = misread_values(*line, 2);
    if (!misread.empty()) warn_entry(file, reader, *line, misread + "; line applied", console, warnings);
  }
}

}  // namespace kelvano
