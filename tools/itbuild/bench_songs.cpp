#include "bench_songs.h"

#include <cstdint>

namespace itbuild {

namespace {

constexpr size_t LARGEST_PACKED = 65535;
constexpr int FORMAT_PATTERN_LIMIT = 200;  // what Impulse Tracker itself stores

// A fixed sequence, so every run measures the same song.
struct Noise {
  uint32_t state;
  uint32_t next(uint32_t bound) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % bound;
  }
};

CellSpec random_cell(int channel, Noise& noise, bool always_busy) {
  static constexpr int COMMANDS[] = {1, 4, 5, 6, 7, 8, 13, 14, 16, 19, 20, 22, 23, 24, 26};
  CellSpec cell;
  cell.channel = channel;
  const uint32_t kind = noise.next(10);
  if (kind < 6 || always_busy) cell.note = 24 + static_cast<int>(noise.next(72));
  else if (kind == 6) cell.note = 255;
  if (noise.next(3) != 0 || always_busy) {
    cell.volume = noise.next(5) == 0 ? 128 + static_cast<int>(noise.next(65)) : static_cast<int>(noise.next(65));
  }
  if (noise.next(3) == 0 || always_busy) {
    cell.command = COMMANDS[noise.next(sizeof COMMANDS / sizeof COMMANDS[0])];
    cell.value = static_cast<int>(noise.next(256));
    // Keep the song's course plain, as most songs have it: speeds 3 to 8, tempo
    // sets and slides, and of the S commands only pans (S8x), so that no loop
    // or row delay makes the benchmark measure repeats.
    if (cell.command == 1) cell.value = 3 + static_cast<int>(noise.next(6));
    if (cell.command == 20 && cell.value >= 0x20) cell.value = 0x60 + static_cast<int>(noise.next(0x40));
    if (cell.command == 19) cell.value = 0x80 | (cell.value & 0x0F);
  }
  if (kind == 9 && !always_busy) cell.note = -1;
  return cell;
}

PatternSpec random_pattern(int rows, int channels, Noise& noise, bool always_busy) {
  PatternSpec pattern;
  pattern.rows = static_cast<uint16_t>(rows);
  pattern.row_cells.resize(static_cast<size_t>(rows));
  for (auto& row : pattern.row_cells)
    for (int ch = 0; ch < channels; ++ch)
      if (always_busy || noise.next(4) != 0) row.push_back(random_cell(ch, noise, always_busy));
  return pattern;
}

// 64 busy channels for as many rows as fill exactly 65535 packed bytes; the
// cell that the limit cuts is left for the reader to drop.
PatternSpec largest_pattern(Noise& noise, bool compress) {
  PatternSpec pattern = random_pattern(200, 64, noise, true);
  std::vector<uint8_t> packed = pack_pattern(pattern, compress);
  while (packed.size() < LARGEST_PACKED) {
    pattern.rows = static_cast<uint16_t>(pattern.rows + 100);
    for (int i = 0; i < 100; ++i) pattern.row_cells.push_back(random_pattern(1, 64, noise, true).row_cells[0]);
    packed = pack_pattern(pattern, compress);
  }
  packed.resize(LARGEST_PACKED);
  pattern.raw_packed = packed;
  return pattern;
}

// Rows whose ticks far outnumber their cells and events: a row's cost must
// follow its cells, never its ticks.
ModuleSpec tick_heavy_song() {
  ModuleSpec tune;
  tune.song_name = "kelvano ticks";
  tune.initial_speed = 255;
  PatternSpec pattern;
  pattern.rows = 1000;
  pattern.row_cells.assign(pattern.rows, {});
  for (auto& row : pattern.row_cells) {
    row.push_back({.channel = 0, .command = 19, .value = 0xEF});
    for (int ch = 1; ch < 64; ++ch) row.push_back({.channel = ch, .command = 19, .value = 0x6F});
  }
  tune.patterns = {pattern};
  tune.orders.assign(254, 0);
  return tune;
}

}  // namespace

ModuleSpec bench_song(SongSize size) {
  if (size == SongSize::TICKS) return tick_heavy_song();
  ModuleSpec tune;
  Noise noise{12345};
  tune.song_name = "kelvano benchmark";
  tune.message = "Generated for measuring kelvano.";
  tune.sample_count = 8;
  tune.instrument_count = 4;
  int patterns = 0, rows = 0, channels = 0;
  switch (size) {
    case SongSize::TYPICAL: patterns = 20, rows = 64, channels = 8; break;
    case SongSize::LARGE: patterns = 100, rows = 200, channels = 32; break;
    case SongSize::LARGEST: patterns = FORMAT_PATTERN_LIMIT; break;
    case SongSize::TICKS: break;
  }
  for (int n = 0; n < patterns; ++n)
    tune.patterns.push_back(size == SongSize::LARGEST ? largest_pattern(noise, tune.compress)
                                                      : random_pattern(rows, channels, noise, false));
  const int orders = size == SongSize::LARGEST ? 255 : patterns;
  for (int i = 0; i < orders; ++i) tune.orders.push_back(static_cast<uint8_t>(i % patterns));
  // 255 entries fill the list: no end marker fits.
  tune.append_order_end = orders < 255;
  return tune;
}

}  // namespace itbuild
