// Inside the player: the loop over a song's rows, generic over its listener
// so that the listener's work is inlined into it.
#pragma once

#include <algorithm>
#include <concepts>
#include <span>

#include "player/play_state.h"

namespace kelvano {

template <typename Listener>
concept HearsRows =
    requires(Listener& listener, std::span<const Cell> cells) { listener.row_started(0, 0, 0, uint64_t{0}, cells); };

template <typename Listener>
concept HearsSpeeds = requires(Listener& listener) { listener.speed_at(0, uint64_t{0}); };

// A listener that follows what moves within a row (the pitch of a slide): it
// says when it wants the ticks after a row's first, is told each of them, and
// is told where each such row is over.
template <typename Listener>
concept HearsTicks = requires(Listener& listener) {
  { listener.wants_ticks() } -> std::convertible_to<bool>;
  listener.tick_at(uint64_t{0});
  listener.row_over();
};

namespace play_detail {

template <typename Listener>
bool wants_ticks(Listener& listener) {
  if constexpr (HearsTicks<Listener>) return listener.wants_ticks();
  else return false;
}

template <typename Listener>
void report_passed(PlayState& state, Listener& listener) {
  if (state.pattern_alone) return;
  for (int entry : state.passed) listener.visited(state.walk.orders[static_cast<size_t>(entry)], entry);
}

inline uint64_t row_ticks(const PlayState& state, int rows) {
  if (state.song.row_ticks != 0) return state.song.row_ticks * static_cast<uint64_t>(rows);
  return MIDI_TICKS_PER_TICK * static_cast<uint64_t>(state.clock.speed) * static_cast<uint64_t>(rows);
}

// The MIDI ticks of `ticks` of the module player's at the row's speed.
inline uint64_t tick_time(const PlayState& state, int ticks) {
  const auto t = static_cast<uint64_t>(ticks);
  if (state.song.row_ticks == 0) return MIDI_TICKS_PER_TICK * t;
  const auto speed = static_cast<uint64_t>(state.clock.speed);
  return (t * state.song.row_ticks + speed / 2) / speed;
}

// The ticks `from`..`to` - 1 of a row that starts at `start`, told one by one
// while the listener wants them; then that the row is over.
template <typename Listener>
void tell_ticks(const PlayState& state, Listener& listener, uint64_t start, int from, int to) {
  if constexpr (HearsTicks<Listener>) {
    for (int tick = from; tick < to && listener.wants_ticks(); ++tick) listener.tick_at(start + tick_time(state, tick));
    listener.row_over();
  }
}

// From a plain row played with no loop counting: it and the plain rows after
// it that have not been played, in one go; the rows without cells cost nothing.
template <typename Listener>
Next play_plain_run(PlayState& state, Listener& listener) {
  EntryCells& at = state.at;
  const RowSpan* const spans = at.pattern.rows.data();
  const size_t count = at.pattern.row_count;
  const int first = state.row;
  size_t span = at.next_span;
  while (span < count && spans[span].row < first) ++span;
  size_t timed = span;
  while (timed < count && row_is_plain(spans[timed].commands)) ++timed;
  int limit = timed < count ? spans[timed].row : at.rows;
  const long rows_left = state.song.max_rows - state.played.rows;
  if (limit - first > rows_left) limit = first + static_cast<int>(rows_left);
  limit = unplayed_run_end(state, first + 1, limit);
  for (; span < timed && spans[span].row < limit; ++span) {
    const uint64_t row_start = state.clock.now + row_ticks(state, spans[span].row - first);
    listener.cells_at(cells_of(at, spans[span]), row_start);
    if (wants_ticks(listener)) {
      // A row whose pitch moves ends the run: it and the rows after it go tick by tick.
      tell_ticks(state, listener, row_start, 1, state.clock.speed);
      forget_run_rows(state, spans[span].row + 1, limit);
      limit = spans[span].row + 1;
      ++span;
      break;
    }
  }
  at.next_span = span;
  state.clock.now += row_ticks(state, limit - first);
  state.played.rows += limit - first;
  if (limit == at.rows) return {at.entry + 1, 0, true};
  return {at.entry, limit, false};
}

// A timed row's first tick, in the order of the packed data: each cell's own
// events, then its tempo set; the cells that act later or on the row's course
// are kept. Cells that act at once go to the listener in runs, as a plain
// row's do.
template <typename Listener>
void play_first_tick(PlayState& state, const RowSpan& span, Listener& listener) {
  state.row_cells.clear();
  state.in_channel_order = true;
  int last_channel = -1;
  const std::span<const Cell> cells = cells_of(state.at, span);
  size_t run = 0;  // the first cell of the run not yet told
  for (size_t i = 0; i < cells.size(); ++i) {
    const Cell& cell = cells[i];
    const RowCell rc = read_row_cell(cell, state.timing[cell.channel]);
    const bool acts = cell_acts_at_first_tick(rc);
    const std::optional<int> tempo = tempo_written_at(rc, 0, state.tempo, state.module.tempo_on_second_tick ? 1 : 0);
    if (!acts || tempo) {
      const size_t told = i - run + (acts ? 1 : 0);
      if (told > 0) listener.cells_at(cells.subspan(run, told), state.clock.now);
      run = i + 1;
    }
    if (tempo) {
      state.tempo = *tempo;
      listener.tempo_at(*tempo, state.clock.now);
    }
    if (!kept_after_first_tick(rc)) continue;
    state.row_cells.push_back(rc);
    if (cell.channel < last_channel) state.in_channel_order = false;
    last_channel = cell.channel;
  }
  if (run < cells.size()) listener.cells_at(cells.subspan(run), state.clock.now);
  // Trackers store a row's cells by channel already; only others need an order.
  if (!state.in_channel_order) order_by_channel(state);
}

// The ticks after the first at which a kept cell acts, tick by tick; within a
// tick in the order of the packed data.
template <typename Listener>
void play_later_ticks(PlayState& state, const RowPlan& plan, Listener& listener) {
  const int total = plan.ticks_per_repeat * plan.repeats;
  std::vector<RowCell>& later = state.later_cells;
  later.clear();
  for (const RowCell& rc : state.row_cells)
    if (rc.delay != NO_VALUE || rc.cut != NO_VALUE || rc.effect == EFFECT_TEMPO) later.push_back(rc);
  const uint64_t start = state.clock.now;
  // Every tick while the listener follows a moving pitch, else the acting ones alone.
  const auto next_tick = [&](int tick) {
    const int acting = next_acting_tick(later, plan, tick, total, state.tempo);
    return wants_ticks(listener) ? std::min(acting, tick + 1) : acting;
  };
  for (int tick = next_tick(0); tick < total; tick = next_tick(tick)) {
    const uint64_t at = start + tick_time(state, tick);
    if constexpr (HearsTicks<Listener>) {
      if (listener.wants_ticks()) listener.tick_at(at);
    }
    const int in_repeat = tick % plan.ticks_per_repeat;
    for (const RowCell& rc : later) {
      if (cell_acts_at(rc, plan.ticks_per_repeat, tick)) listener.cell_at(*rc.cell, at);
      if (const std::optional<int> tempo = tempo_written_at(rc, in_repeat, state.tempo, plan.tempo_set_tick)) {
        state.tempo = *tempo;
        listener.tempo_at(*tempo, at);
      }
      if (rc.cut == tick) listener.cut_at(rc.cell->channel, at);
    }
  }
  // A set meant for a second tick that a one-tick row lacks acts where the next row starts.
  if (plan.tempo_set_tick < plan.ticks_per_repeat) return;
  for (const RowCell& rc : later) {
    if (!is_tempo_set(rc)) continue;
    state.tempo = rc.value;
    listener.tempo_at(rc.value, start + tick_time(state, total));
  }
}

template <typename Listener>
Next play_timed_row(PlayState& state, const RowSpan& span, Listener& listener) {
  play_first_tick(state, span, listener);
  const int speed_before = state.clock.speed;
  RowPlan plan = plan_row([&state](auto visit) { for_each_by_channel(state, visit); }, state.clock.speed);
  if constexpr (HearsSpeeds<Listener>) {
    if (state.clock.speed != speed_before) listener.speed_at(state.clock.speed, state.clock.now);
  }
  if (state.module.tempo_on_second_tick &&
      std::any_of(state.row_cells.begin(), state.row_cells.end(), [](const RowCell& rc) { return is_tempo_set(rc); })) {
    plan.tempo_set_tick = 1;
    plan.needs_every_tick = true;
  }
  const int total = plan.ticks_per_repeat * plan.repeats;
  if (plan.needs_every_tick) play_later_ticks(state, plan, listener);
  else if (wants_ticks(listener)) tell_ticks(state, listener, state.clock.now, 1, total);
  if constexpr (HearsTicks<Listener>) {
    if (plan.needs_every_tick && listener.wants_ticks()) listener.row_over();
  }
  state.clock.now += tick_time(state, total);
  ++state.played.rows;
  return next_position(state.at, state.row, plan, run_loops(state, plan), state.walk);
}

// One row, or a run of plain rows where nothing but their cells is to be told.
template <typename Listener>
Next play_row(PlayState& state, Listener& listener) {
  const RowSpan* span = span_of_row(state.at, state.row);
  if constexpr (HearsRows<Listener>) {
    std::span<const Cell> cells;
    if (span != nullptr) cells = cells_of(state.at, *span);
    listener.row_started(state.at.entry, state.walk.orders[static_cast<size_t>(state.at.entry)], state.row, state.clock.now,
                         cells);
  }
  if (span != nullptr && !row_is_plain(span->commands)) return play_timed_row(state, *span, listener);
  if constexpr (!HearsRows<Listener>) {
    if (state.counting_loops == 0 && !wants_ticks(listener)) {
      if (span != nullptr) --state.at.next_span;
      return play_plain_run(state, listener);
    }
  }
  if (span != nullptr) listener.cells_at(cells_of(state.at, *span), state.clock.now);
  if (wants_ticks(listener)) tell_ticks(state, listener, state.clock.now, 1, state.clock.speed);
  state.clock.now += row_ticks(state, 1);
  ++state.played.rows;
  return next_position(state.at, state.row, RowPlan{}, LoopJump{}, state.walk);
}

}  // namespace play_detail

template <typename Listener>
SongPlayed play_song(const Song& module, const SongToPlay& song, Listener& listener) {
  PlayState state(module, song);
  int entry = reach_song_entry(state, state.walk.start.value_or(0));
  play_detail::report_passed(state, listener);
  if (entry != NO_VALUE) {
    state.played.first_entry = entry;
    enter_song_entry(state, entry, 0);
  }
  bool new_visit = true;
  while (entry != NO_VALUE && state.played.rows < song.max_rows) {
    if (played_before(state)) break;
    if (new_visit && !state.pattern_alone) listener.visited(state.walk.orders[static_cast<size_t>(entry)], entry);
    const Next next = play_detail::play_row(state, listener);
    new_visit = next.new_visit;
    if (!next.new_visit) {
      state.row = next.row;
      continue;
    }
    entry = reach_song_entry(state, next.entry);
    play_detail::report_passed(state, listener);
    if (entry != NO_VALUE) enter_song_entry(state, entry, next.row);
  }
  SongPlayed played = std::move(state.played);
  if (state.pattern_alone) {
    // A pattern alone is no entry of the module's order list.
    played.reached.assign(playback_orders(module).size(), false);
    played.first_entry = NO_ENTRY;
  }
  played.end = state.clock.now;
  return played;
}

}  // namespace kelvano
