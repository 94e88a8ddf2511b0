#include <set>

#include "formats/it/it.h"
#include "formats/it/it_layout.h"
#include "song/pattern_packing.h"

namespace kelvano {

namespace {

// The patterns that an order entry can name and play (pattern 0 too, which
// an empty order list plays alone), each read once and kept in the song's
// packing. Impulse Tracker's command letters A to Z are the vocabulary's
// effects 1 to 26, in the same order: the cells' effect bytes stand as read.
void load_patterns(const ModuleData& module, const ItLayout& layout, Song& song) {
  song.patterns.resize(std::min<size_t>(layout.pattern_count, ORDER_SKIP));
  std::set<int> named = {0};
  for (const uint8_t entry : song.orders) named.insert(entry);
  DecodedPattern decoded;
  for (const int number : named) {
    if (number >= static_cast<int>(song.patterns.size())) continue;
    const PatternData read = locate_pattern(module, layout, number);
    SongPattern& pattern = song.patterns[static_cast<size_t>(number)];
    pattern.rows = read.rows;
    pattern.stored = read.stored;
    pattern.holds_data = std::any_of(read.packed.begin(), read.packed.end(), [](uint8_t b) { return b != 0; });
    if (!read.stored) continue;
    const size_t cells = unpack_it_pattern(read, decoded);
    pack_cells(std::span<const Cell>(decoded.cells.data(), cells), pattern.packed);
  }
}

}  // namespace

Song load_it(const ModuleData& module) {
  ItLayout layout;
  Song song;
  read_it_header(module, layout, song);
  load_patterns(module, layout, song);
  song.instruments = read_it_instruments(module, layout);
  song.samples = read_it_samples(module, layout);
  song.cut = find_it_cut(module, layout, song);
  return song;
}

}  // namespace kelvano
