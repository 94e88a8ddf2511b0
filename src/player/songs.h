// The module's songs: song 1 is what playback plays from the start; each
// further one starts in the first part of the order list (split at 255
// entries) that no earlier song reached, at its first entry that plays, and
// ends where it would enter an entry that an earlier song reaches.
//
// Songs are found by a walk over the rows each one reaches, not by playing
// them: every (entry, row) is taken once, a row's breaks, jumps and pattern
// loops being its ways on, so the cost is bounded by the module's rows
// however long the songs play.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "player/player.h"

namespace kelvano {

struct Subsong {
  int first_entry = NO_ENTRY;  // NO_ENTRY: pattern 0 alone
  long rows = 0;               // the rows it reaches
  std::vector<bool> reached;   // the entries it reaches (of the playback list)
};

// The first entry of the song that follows songs which reached `reached`, or nothing.
std::optional<int> next_song_start(const Song& module, const std::vector<bool>& reached);

// Told of every row with cells that a song reaches, once, with all its cells;
// songs count from 0, and each song's rows come in the order playback reaches
// them first.
using SongRowListener =
    std::function<void(int song, int entry, int pattern, int row, std::span<const Cell> cells)>;

// Every song of the module.
std::vector<Subsong> find_songs(const Song& module, const SongRowListener& on_row = nullptr);

// What playback needs to play song `number` (from 1) of `songs`: its first
// entry and the entries that the songs before it reach.
SongToPlay song_to_play(const std::vector<Subsong>& songs, int number);

}  // namespace kelvano
