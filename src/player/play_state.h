// Inside the player: the state of one playback and the steps that do not
// depend on its listener.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "base/format.h"
#include "player/entries.h"
#include "player/row_bits.h"
#include "player/song_played.h"

namespace kelvano {

// Where the song stands in time.
struct RowClock {
  int speed = 6;     // the module player's ticks per row; a stored 0 plays as 6
  uint64_t now = 0;  // song time where the next row starts
};

struct PlayState {
  PlayState(const Song& played_module, const SongToPlay& to_play);
  const Song& module;
  const SongToPlay& song;
  bool pattern_alone;
  SongOrders walk;
  std::array<ChannelTiming, TRACKER_CHANNELS> timing{};
  int counting_loops = 0;  // channels whose loop_count is not 0
  EntryCells at;
  int row = 0;
  RowClock clock;
  int tempo = 125;
  std::vector<RowCell> row_cells;     // a timed row's kept cells, in packed order
  std::vector<RowCell> later_cells;   // those that act after its first tick
  bool in_channel_order = true;       // row_cells already stand by channel
  std::vector<size_t> channel_order;  // otherwise, their indices by channel
  // Rows played with no loop counting, a bit each per entry; and, hashed, rows
  // played while loops count (at most one per row played, which the guard bounds).
  std::vector<RowBits> played_plain;
  std::unordered_set<uint64_t> played_looping;
  std::vector<int> passed;  // entries reach_entry passed over
  SongPlayed played;
};

// Reaches the entry playback comes to from `entry` (see reach_entry); NO_VALUE
// where none can be played, or where a further song would enter an earlier
// song's entry. Passed-over entries are left in state.passed.
int reach_song_entry(PlayState& state, int entry);
// Makes the entry reached the one played, from `row`.
void enter_song_entry(PlayState& state, int entry, int row);

// True when the current row has been played before in the same state of loop
// counts; otherwise it counts as played from now on.
bool played_before(PlayState& state);
// For a run of rows from `from` up to `limit` played with no loop counting:
// the first of them that was played before (or `limit`); those before it now
// count as played.
int unplayed_run_end(PlayState& state, int from, int limit);
// The rows from `from` up to `limit` of such a run that it ended before: unplayed again.
void forget_run_rows(PlayState& state, int from, int limit);

// The indices of the row's kept cells by tracker channel, stable.
void order_by_channel(PlayState& state);
// Pattern loops, evaluated at the first tick of every repeat in tracker-channel order.
LoopJump run_loops(PlayState& state, const RowPlan& plan);

template <typename Visit>
void for_each_by_channel(PlayState& state, Visit visit) {
  if (state.in_channel_order) {
    for (RowCell& rc : state.row_cells) visit(rc);
  } else {
    for (size_t i : state.channel_order) visit(state.row_cells[i]);
  }
}

}  // namespace kelvano
