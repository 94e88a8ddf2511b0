// Writes the benchmark's module of real songs' patterns:
//   make_real_songs <output.it> <module.it>...
// Song 1 of each module, row by row as it plays, laid end to end in patterns
// of up to 1,024 rows (a new pattern at each song's start, where its speed and
// tempo are set); its breaks, jumps and loops are cleared, since its rows
// already stand in the order they play. The patterns are stored again and
// again, up to about 200 in all, and an order list of 255 entries walks them.
#include <cstdio>
#include <string>
#include <vector>

#include "base/bits.h"
#include "itbuild.h"
#include "song/effects.h"
#include "formats/formats.h"
#include "player/player.h"

namespace {

constexpr size_t ROWS_PER_PATTERN = 1024;
constexpr size_t ENTRIES = 255;
constexpr size_t PATTERNS = 200;

struct PlayedRows {
  std::vector<std::vector<itbuild::CellSpec>> rows;
  void visited(int, int) {}
  void cells_at(std::span<const kelvano::Cell>, uint64_t) {}
  void cell_at(const kelvano::Cell&, uint64_t) {}
  void cut_at(int, uint64_t) {}
  void tempo_at(int, uint64_t) {}
  void row_started(int, int, int, uint64_t, std::span<const kelvano::Cell> cells);
};

bool changes_course(const kelvano::Cell& cell) {
  return cell.effect == kelvano::EFFECT_POSITION_JUMP || cell.effect == kelvano::EFFECT_PATTERN_BREAK ||
         (cell.effect == kelvano::EFFECT_EXTENDED && kelvano::nibble_of(cell.value, 1) == kelvano::EXTENDED_PATTERN_LOOP);
}

void PlayedRows::row_started(int, int, int, uint64_t, std::span<const kelvano::Cell> cells) {
  std::vector<itbuild::CellSpec>& row = rows.emplace_back();
  for (const kelvano::Cell& cell : cells) {
    itbuild::CellSpec kept{.channel = cell.channel};
    if (cell.note != kelvano::NO_NOTE) kept.note = cell.note;
    if (cell.instrument != 0) kept.instrument = cell.instrument;
    if (cell.has_volume) kept.volume = cell.volume;
    if (cell.effect != 0 && !changes_course(cell)) {
      kept.command = cell.effect;
      kept.value = cell.value;
    }
    if (kept.note >= 0 || kept.instrument >= 0 || kept.volume >= 0 || kept.command >= 0) row.push_back(kept);
  }
}

// The highest channel that the row leaves free, for the song's speed or tempo.
int free_channel(const std::vector<itbuild::CellSpec>& row, int below) {
  for (int channel = below - 1; channel >= 0; --channel) {
    bool taken = false;
    for (const itbuild::CellSpec& cell : row) taken = taken || cell.channel == channel;
    if (!taken) return channel;
  }
  return -1;
}

void add_song(const std::string& path, itbuild::ModuleSpec& out) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return;
  std::vector<uint8_t> bytes;
  for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(file);
  const kelvano::Song module = kelvano::load_song(kelvano::module_from_bytes(std::move(bytes)));
  PlayedRows played;
  kelvano::play_song(module, kelvano::SongToPlay{}, played);
  if (played.rows.empty()) return;
  std::vector<itbuild::CellSpec>& first = played.rows.front();
  const int speed_channel = free_channel(first, 64);
  if (speed_channel >= 0) first.push_back({.channel = speed_channel, .command = kelvano::EFFECT_SET_SPEED,
                                           .value = module.initial_speed == 0 ? 6 : module.initial_speed});
  const int tempo_channel = free_channel(first, speed_channel);
  if (tempo_channel >= 0)
    first.push_back({.channel = tempo_channel, .command = kelvano::EFFECT_TEMPO, .value = std::max(module.initial_tempo, 32)});
  for (size_t begin = 0; begin < played.rows.size(); begin += ROWS_PER_PATTERN) {
    const size_t end = std::min(played.rows.size(), begin + ROWS_PER_PATTERN);
    itbuild::PatternSpec& pattern = out.patterns.emplace_back();
    pattern.rows = static_cast<uint16_t>(end - begin);
    pattern.row_cells.assign(played.rows.begin() + static_cast<long>(begin), played.rows.begin() + static_cast<long>(end));
    // Cells of one row stand by channel, as a tracker stores them.
    for (auto& row : pattern.row_cells)
      std::stable_sort(row.begin(), row.end(), [](const auto& a, const auto& b) { return a.channel < b.channel; });
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_real_songs <output.it> <module.it>...\n");
    return 1;
  }
  itbuild::ModuleSpec tune;
  tune.song_name = "real songs";
  for (int i = 2; i < argc; ++i) add_song(argv[i], tune);
  if (tune.patterns.empty()) {
    std::fprintf(stderr, "make_real_songs: no module gave a song\n");
    return 1;
  }
  const size_t songs_patterns = tune.patterns.size();
  for (size_t copy = 1; (copy + 1) * songs_patterns <= PATTERNS; ++copy)
    for (size_t p = 0; p < songs_patterns; ++p) tune.patterns.push_back(tune.patterns[p]);
  for (size_t entry = 0; entry < ENTRIES; ++entry) tune.orders.push_back(static_cast<uint8_t>(entry % tune.patterns.size()));
  if (!itbuild::write_file(argv[1], itbuild::build_module(tune))) {
    std::fprintf(stderr, "make_real_songs: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
