#include "song/song.h"

#include <algorithm>

#include "base/console_text.h"
#include "base/hot_path.h"

namespace kelvano {

namespace {

// "3", "0 to 5", "0 to 5, 8 and 10": numbers from 1 (or 0) in runs.
std::string numbers_in_runs(const std::vector<int>& numbers) {
  std::vector<std::string> runs;
  for (size_t i = 0; i < numbers.size();) {
    size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    runs.push_back(std::to_string(numbers[i]) + (j > i ? " to " + std::to_string(numbers[j]) : ""));
    i = j + 1;
  }
  std::string text;
  for (size_t i = 0; i < runs.size(); ++i) text += (i == 0 ? "" : i + 1 == runs.size() ? " and " : ", ") + runs[i];
  return text;
}

}  // namespace

// Out of line: inlined into a loader, g++ 12 takes the literal's copy for a
// read past the end of the string's own buffer and warns.
KELVANO_OUT_OF_LINE void add_missing(CutModule& cut, const char* part, const std::string& numbers) {
  cut.missing.push_back(part + numbers);
}

std::string numbered(const char* one, const char* many, const std::vector<int>& numbers) {
  return std::string(numbers.size() == 1 ? one : many) + " " + numbers_in_runs(numbers);
}

void count_whole_entries(const Song& song, const std::vector<int>& cut_patterns, CutModule& cut) {
  for (int entry = 0; entry < song.order_count; ++entry) {
    const uint8_t pattern = song.orders[static_cast<size_t>(entry)];
    if (pattern >= song.pattern_count) continue;
    ++cut.entries;
    if (std::find(cut_patterns.begin(), cut_patterns.end(), pattern) == cut_patterns.end()) ++cut.whole_entries;
  }
}


int entries_before_end(const std::vector<uint8_t>& orders) {
  return static_cast<int>(std::find(orders.begin(), orders.end(), ORDER_END) - orders.begin());
}

InstrumentFacts sample_played_alone(int number, std::string name) {
  InstrumentFacts instrument{number, 0, std::move(name), std::nullopt, {}, std::nullopt, InstrumentFacts::NewNote::CUT};
  for (size_t note = 0; note < instrument.notes.size(); ++note)
    instrument.notes[note] = {static_cast<uint8_t>(note), static_cast<uint8_t>(number)};
  return instrument;
}

std::vector<uint8_t> playback_orders(const Song& song) {
  std::vector<uint8_t> orders = song.orders;
  while (!orders.empty() && orders.back() == ORDER_END) orders.pop_back();
  return orders;
}

bool pattern_plays(const Song& song, uint8_t pattern) {
  if (pattern == ORDER_SKIP || pattern == ORDER_END || pattern >= song.pattern_count) return false;
  return pattern_of(song, pattern).rows > 0;
}

const SongPattern& pattern_of(const Song& song, int number) {
  static const SongPattern missing;
  if (number < 0 || static_cast<size_t>(number) >= song.patterns.size()) return missing;
  return song.patterns[static_cast<size_t>(number)];
}

// A name ends at its NUL. The characters that could make a comment line a
// header or end it are left out; control characters, C1 code points and
// invalid UTF-8 show as "?", since the name is meant for a text file.
std::string printable_name(std::span<const uint8_t> bytes) {
  std::string name;
  for (uint8_t b : bytes) {
    if (b == '\0') break;
    if (b != '[' && b != ']' && b != '\r' && b != '\n') name.push_back(static_cast<char>(b));
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return text_safe(name);
}

void print_module_summary(const Song& song, std::ostream& console) {
  console << (song.format == ModuleFormat::IT ? "Impulse tracker module" : format_name(song.format)) << "\n"
          << "-----------------------------------------\n"
          << "Song name: " << console_safe(song.title, true) << "\n"
          << "Initial tempo: " << song.initial_tempo << "\n"
          << "Initial speed: " << song.initial_speed << "\n"
          << "Summary orders: " << song.order_count << "\n"
          << "Summary patterns: " << song.pattern_count << "\n"
          << "----------- Message text ------------------\n"
          << console_safe(console_lines(song.message));
}

}  // namespace kelvano
