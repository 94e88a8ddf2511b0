/*
 * Keeps one playback's state and tells when a row is about to play in a state already recorded,
 * which ends the song. Rows played while no loop counts are bits per order entry; while one
 * counts, a hash of position and counts is recorded instead. reach_song_entry comes before
 * enter_song_entry, and played_before records a row before it plays, so run_loops changes the
 * counts only afterwards.
 */
#include "player/play_state.h"

#include <algorithm>

#include "base/bits.h"
#include "formats/formats.h"

namespace kelvano {

namespace {

RowBits& played_rows_of(PlayState& state) {
  if (state.played_plain.size() < state.walk.orders.size()) state.played_plain.resize(state.walk.orders.size());
  RowBits& rows = state.played_plain[static_cast<size_t>(state.at.entry)];
  make_room_for_rows(rows, state.at.rows);
  return rows;
}

}  // namespace

// Module and song are kept as references, so both must outlive the state.
PlayState::PlayState(const Song& played_module, const SongToPlay& to_play) : module(played_module), song(to_play) {
  const std::optional<int> alone = pattern_played_alone(module, song);
  pattern_alone = alone.has_value();
  if (alone) {
    walk.orders = {static_cast<uint8_t>(*alone)};
  } else {
    walk.orders = playback_orders(module);
    walk.start = song.first_entry;
  }
  clock.speed = module.initial_speed == 0 ? 6 : module.initial_speed;
  tempo = song.tempo;
  played.reached.assign(walk.orders.size(), false);
}

std::optional<int> pattern_played_alone(const Song& module, const SongToPlay& song) {
  if (song.pattern_alone) return song.pattern_alone;
  if (!song.first_entry && order_list_empty(module)) return 0;
  return std::nullopt;
}

bool song_one_is_empty(const Song& module) { return order_list_empty(module) && pattern_is_empty(module, 0); }

int reach_song_entry(PlayState& state, int entry) {
  state.passed.clear();
  const int reached = reach_entry(state.module, state.walk, entry, state.at, state.passed);
  // The list may be shorter than the order list; entries past its end count as not yet taken.
  const std::vector<bool>& earlier = state.song.earlier;
  if (reached != NO_VALUE && static_cast<size_t>(reached) < earlier.size() && earlier[static_cast<size_t>(reached)])
    return NO_VALUE;
  return reached;
}

void enter_song_entry(PlayState& state, int entry, int row) {
  state.played.reached[static_cast<size_t>(entry)] = true;
  state.row = enter_entry(state.module, state.at, entry, row);
}

bool played_before(PlayState& state) {
  if (state.counting_loops > 0) {
    // FNV-1a over the entry, the row and every nonzero loop count with its channel.
    uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](uint64_t value) { hash = (hash ^ value) * 1099511628211ull; };
    // Channel 2 with count 3 mixes in 515. Each pass of a loop has another count, so its rows are
    // not taken for played.
    for (int ch = 0; ch < TRACKER_CHANNELS; ++ch)
      if (state.timing[ch].loop_count != 0) mix(static_cast<uint64_t>(ch) << 8 | state.timing[ch].loop_count);
    mix(static_cast<uint64_t>(state.at.entry) << 32 | static_cast<uint64_t>(state.row));
    return !state.played_looping.insert(hash).second;
  }
  RowBits& rows = played_rows_of(state);
  if (row_bit(rows, state.row)) return true;
  set_row_bit(rows, state.row);
  return false;
}

int unplayed_run_end(PlayState& state, int from, int limit) {
  if (from >= limit) return limit;
  return set_clear_run(played_rows_of(state), from, limit);
}

void forget_run_rows(PlayState& state, int from, int limit) {
  RowBits& rows = played_rows_of(state);
  // Left set, these bits would make played_before end the song at the row after the shortened run.
  for (int row = from; row < limit; ++row) clear_row_bit(rows, row);
}

void order_by_channel(PlayState& state) {
  // Only indices are sorted: row_cells stays in packed order, in which play_later_ticks goes
  // through the cells.
  state.channel_order.resize(state.row_cells.size());
  for (size_t i = 0; i < state.channel_order.size(); ++i) state.channel_order[i] = i;
  std::stable_sort(state.channel_order.begin(), state.channel_order.end(), [&state](size_t a, size_t b) {
    return state.row_cells[a].cell->channel < state.row_cells[b].cell->channel;
  });
}

// As libopenmpt plays it, the row jumps back when any evaluation asked for it,
// to the loop start as it stood at the last request, even when a later repeat
// ended that loop.
LoopJump run_loops(PlayState& state, const RowPlan& plan) {
  LoopJump jump;
  if (!plan.has_loops) return jump;
  for (int repeat = 0; repeat < plan.repeats; ++repeat) {
    for_each_by_channel(state, [&](const RowCell& rc) {
      if (rc.effect != EFFECT_EXTENDED || nibble_of(rc.value, 1) != EXTENDED_PATTERN_LOOP) return;
      ChannelTiming& channel = state.timing[rc.cell->channel];
      const int times = nibble_of(rc.value, 0);
      if (times == 0) {
        channel.loop_start = static_cast<uint16_t>(state.row);
        return;
      }
      // A value of 3 counts 3, 2, 1 and jumps each time, then reaches 0 and goes on: four plays in
      // all.
      if (channel.loop_count == 0) {
        channel.loop_count = static_cast<uint8_t>(times);
        ++state.counting_loops;
      } else if (--channel.loop_count == 0) {
        --state.counting_loops;
        // A later loop on this channel with no start of its own then returns to just after this
        // one, not into it.
        channel.loop_start = static_cast<uint16_t>(state.row + 1);
        return;
      }
      // Cells come by channel, so within a repeat the request of the highest channel stands.
      jump = {rc.cell->channel, channel.loop_start};
    });
  }
  return jump;
}

}  // namespace kelvano
