#include <set>

#include "formats/it/it.h"
#include "formats/it/it_layout.h"

namespace kelvano {

namespace {

// Where the patterns that an order entry can name lie (pattern 0 too, which
// an empty order list plays alone). Impulse Tracker's command letters A to Z
// are the vocabulary's effects 1 to 26, in the same order: the cells' effect
// bytes need no mapping.
void find_patterns(const ModuleData& module, const ItLayout& layout, Song& song) {
  song.patterns.resize(std::min<size_t>(layout.pattern_count, ORDER_SKIP));
  std::set<int> named = {0};
  for (const uint8_t entry : song.orders) named.insert(entry);
  for (const int number : named) {
    if (number >= static_cast<int>(song.patterns.size())) continue;
    SongPattern& pattern = song.patterns[static_cast<size_t>(number)];
    pattern = find_it_pattern(module, layout, number);
  }
}

}  // namespace

Song load_it(ModuleData module) {
  ItLayout layout;
  Song song;
  read_it_header(module, layout, song);
  find_patterns(module, layout, song);
  song.instruments = read_it_instruments(module, layout);
  song.samples = read_it_samples(module, layout);
  song.cut = find_it_cut(module, layout, song);
  song.source = std::move(module);
  return song;
}

}  // namespace kelvano
