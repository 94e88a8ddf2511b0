// The songs as playback finds them, for comparison with the walk that finds
// them: each song played to its end, its rows and entries those played, the
// next song starting in the first part of the order list that none reached.
#pragma once

#include <set>

#include "player/songs.h"

namespace kelvano::testing {

struct PlayedSongs {
  std::vector<Subsong> songs;
  std::set<int> instruments;  // named by the cells of the rows played
  bool guarded = false;       // a song stopped at the row guard
};

inline PlayedSongs played_songs(const Song& module, long max_rows = MAX_ROWS_PLAYED) {
  struct Rows {
    std::set<int>& instruments;
    void visited(int, int) {}
    void cells_at(std::span<const Cell>, uint64_t) {}
    void cell_at(const Cell&, uint64_t) {}
    void cut_at(int, uint64_t) {}
    void tempo_at(int, uint64_t) {}
    void row_started(int, int, int, uint64_t, std::span<const Cell> cells) {
      for (const Cell& cell : cells)
        if (cell.instrument != 0) instruments.insert(cell.instrument);
    }
  };
  PlayedSongs out;
  std::vector<bool> reached;
  SongToPlay song;
  song.max_rows = max_rows;
  for (;;) {
    Rows rows{out.instruments};
    const SongPlayed played = play_song(module, song, rows);
    out.guarded = out.guarded || played.rows >= max_rows;
    out.songs.push_back({played.first_entry, played.rows, played.reached});
    reached.resize(played.reached.size(), false);
    for (size_t i = 0; i < played.reached.size(); ++i) reached[i] = reached[i] || played.reached[i];
    song.first_entry = next_song_start(module, reached);
    song.earlier = reached;
    if (!song.first_entry) return out;
  }
}

}  // namespace kelvano::testing
