// The module's songs: song 1 is what playback plays from the start; each
// further one starts in the first part of the order list (split at 255
// entries) that no earlier song reached, at its first entry that plays.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "player/player.h"

namespace kelvano {

struct Song {
  int first_entry = NO_ENTRY;
  long rows = 0;
};

// The first entry of the song that follows songs which reached `reached`, or nothing.
std::optional<int> next_song_start(const ModuleData& module, const ModuleInfo& info, const std::vector<bool>& reached);

// Told of every row a song plays, with all its cells; songs count from 0.
using SongRowListener =
    std::function<void(int song, int entry, int pattern, int row, std::span<const Cell> cells)>;

// Every song, each played once without writing anything.
std::vector<Song> find_songs(const ModuleData& module, const ModuleInfo& info, long max_rows = MAX_ROWS_PLAYED,
                             const SongRowListener& on_row = nullptr);

}  // namespace kelvano
