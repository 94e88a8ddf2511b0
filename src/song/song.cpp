#include "song/song.h"

#include "base/console_text.h"

namespace kelvano {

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
