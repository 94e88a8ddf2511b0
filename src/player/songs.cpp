#include "player/songs.h"

namespace kelvano {

namespace {

// Hears the rows a song plays and nothing else.
struct RowsHeard {
  const SongRowListener& on_row;
  int song;
  void visited(int, int) {}
  void cells_at(std::span<const Cell>, uint64_t) {}
  void cell_at(const Cell&, uint64_t) {}
  void cut_at(int, uint64_t) {}
  void tempo_at(int, uint64_t) {}
  void row_started(int entry, int pattern, int row, uint64_t, std::span<const Cell> cells) {
    if (on_row) on_row(song, entry, pattern, row, cells);
  }
};

}  // namespace

std::optional<int> next_song_start(const ModuleData& module, const ModuleInfo& info, const std::vector<bool>& reached) {
  const std::vector<uint8_t> orders = playback_orders(info);
  PatternData scratch;
  size_t part_begin = 0;
  while (part_begin < orders.size()) {
    size_t part_end = part_begin;
    while (part_end < orders.size() && orders[part_end] != ORDER_END) ++part_end;
    bool part_reached = false;
    for (size_t i = part_begin; i < part_end; ++i) part_reached = part_reached || (i < reached.size() && reached[i]);
    if (!part_reached)
      for (size_t i = part_begin; i < part_end; ++i)
        if (pattern_plays(module, info, orders[i], scratch)) return static_cast<int>(i);
    part_begin = part_end + 1;
  }
  return std::nullopt;
}

std::vector<Song> find_songs(const ModuleData& module, const ModuleInfo& info, long max_rows,
                             const SongRowListener& on_row) {
  std::vector<Song> songs;
  std::vector<bool> reached;
  SongToPlay song;
  song.max_rows = max_rows;
  for (;;) {
    RowsHeard listener{on_row, static_cast<int>(songs.size())};
    const SongPlayed played = play_song(module, info, song, listener);
    songs.push_back({played.first_entry, played.rows});
    reached.resize(played.reached.size(), false);
    for (size_t i = 0; i < played.reached.size(); ++i) reached[i] = reached[i] || played.reached[i];
    song.first_entry = next_song_start(module, info, reached);
    if (!song.first_entry) return songs;
  }
}

}  // namespace kelvano
