// When the cells of a row act, tick by tick: the one home of the rules of
// speed, extra ticks, row delays, note delays and cuts, tempo sets and slides,
// and of which effects make a row more than one pass over its cells.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "song/effects.h"
#include "song/song.h"

namespace kelvano {

inline constexpr int NO_VALUE = -1;

// Speed, jumps, breaks, the extended effects and tempo: the effects that act
// on time or on the song's course and so keep a row from being plain (their
// value 0 too, whose meaning comes from what played before). A plain row is
// one pass over its cells at its first tick.
inline constexpr uint32_t TIME_AND_COURSE_COMMANDS = uint32_t{1} << EFFECT_SET_SPEED |
                                                     uint32_t{1} << EFFECT_POSITION_JUMP |
                                                     uint32_t{1} << EFFECT_PATTERN_BREAK |
                                                     uint32_t{1} << EFFECT_EXTENDED | uint32_t{1} << EFFECT_TEMPO;

inline bool acts_on_time_or_course(uint8_t effect) {
  return effect < 32 && (TIME_AND_COURSE_COMMANDS >> effect & 1) != 0;
}
// True for a row whose cells carry none of them: `commands` has bit e set for
// each effect e that a cell carries.
inline bool row_is_plain(uint32_t commands) { return (commands & TIME_AND_COURSE_COMMANDS) == 0; }

// What each tracker channel's timing effects remember for the whole song.
struct ChannelTiming {
  uint8_t s_memory = 0;  // last nonzero extended value, which a value 0 repeats
  uint8_t t_memory = 0;  // last nonzero tempo value, which a value 0 repeats
  uint16_t loop_start = 0;
  uint8_t loop_count = 0;
};

// A cell of a row that is not plain, as its row plays it.
struct RowCell {
  const Cell* cell = nullptr;
  uint8_t effect = 0;
  uint8_t value = 0;     // a value 0 resolved from the channel's memory
  int delay = NO_VALUE;  // a note delay: tick of the note within each repeat
  int cut = NO_VALUE;    // a note cut: tick of the note-off within the whole row
};

// Resolves an extended or tempo value 0 from the channel's memory (and keeps
// a nonzero one there), and reads the note delay or cut the cell asks for.
RowCell read_row_cell(const Cell& cell, ChannelTiming& memory);

// True for the cells that act after the row's first tick, or on its course.
inline bool kept_after_first_tick(const RowCell& rc) { return acts_on_time_or_course(rc.effect); }

// What the row's timing effects decide, read in tracker-channel order.
struct RowPlan {
  int ticks_per_repeat = 0;
  int repeats = 1;
  int break_entry = NO_VALUE;  // B
  int break_channel = NO_VALUE;
  int break_row = NO_VALUE;    // C
  bool needs_every_tick = false;
  bool has_loops = false;  // a pattern loop stands on the row
  int tempo_set_tick = 0;  // the tick of each repeat at which a tempo set acts
};

// A value 0 of an effect with a memory (extended, tempo; the conversion's
// pitch moves too) repeats the channel's last nonzero one, which `memory`
// keeps: the value the cell acts with.
inline uint8_t remembered(uint8_t value, uint8_t& memory) {
  if (value == 0) return memory;
  memory = value;
  return value;
}

// A jump or a break of a cell on `channel` into the row's plan; cells read in
// tracker-channel order, so the higher channel's jump wins. Playback and the
// song finder both take a row's way on from here.
inline void plan_course(uint8_t effect, uint8_t value, int channel, RowPlan& plan) {
  if (effect == EFFECT_POSITION_JUMP) {
    plan.break_entry = value;
    plan.break_channel = channel;
  } else if (effect == EFFECT_PATTERN_BREAK) {
    plan.break_row = value;
  }
}

// The plan of a row from its kept cells, which `for_each` hands over in
// tracker-channel order; an A on the row changes `speed` for this row on.
template <typename ForEach>
RowPlan plan_row(ForEach for_each, int& speed);

// True when the cell's own events (note, volume column, effect) sound at
// `tick` of the row: the first tick, or its delay's tick in every repeat.
// The first tick needs nothing of the plan, so it can be converted before the
// row's effects are all read.
bool cell_acts_at(const RowCell& rc, int ticks_per_repeat, int tick);
inline bool cell_acts_at_first_tick(const RowCell& rc) { return cell_acts_at(rc, 1, 0); }

// The tempo event a tempo cell writes at a tick of its repeat, given the
// tempo playing: a set at each repeat's tick `set_tick` (its first, or its
// second where the song says so), a slide's step at every other tick while it
// changes the tempo; nothing otherwise.
std::optional<int> tempo_written_at(const RowCell& rc, int tick_in_repeat, int tempo, int set_tick = 0);
inline bool is_tempo_set(const RowCell& rc) { return rc.effect == EFFECT_TEMPO && rc.value >= 0x20; }

// The first tick after `tick` at which a cell of `cells` acts (its events, a
// cut, a tempo event); `total` when none is left. A row costs its cells and
// events, never its ticks.
template <typename Cells>
int next_acting_tick(const Cells& cells, const RowPlan& plan, int tick, int total, int tempo);

// Inside: the rules both templates share.
bool is_tempo_slide(uint8_t value);
int slid_tempo(uint8_t value, int tempo);
void plan_cell(const RowCell& rc, RowPlan& plan, int& speed, int& extra_ticks, int& row_delay);
RowPlan finish_plan(RowPlan plan, int speed, int extra_ticks, int row_delay);

template <typename ForEach>
RowPlan plan_row(ForEach for_each, int& speed) {
  RowPlan plan;
  int extra_ticks = 0;
  int row_delay = NO_VALUE;
  for_each([&](const RowCell& rc) { plan_cell(rc, plan, speed, extra_ticks, row_delay); });
  return finish_plan(plan, speed, extra_ticks, row_delay);
}

template <typename Cells>
int next_acting_tick(const Cells& cells, const RowPlan& plan, int tick, int total, int tempo) {
  const int per_repeat = plan.ticks_per_repeat;
  const int repeat_start = tick - tick % per_repeat;
  int next = total;
  bool slide_may_change = false;
  for (const RowCell& rc : cells) {
    if (rc.delay != NO_VALUE && rc.delay < per_repeat) {
      const int in_this = repeat_start + rc.delay;
      next = std::min(next, in_this > tick ? in_this : in_this + per_repeat);
    }
    if (rc.cut > tick) next = std::min(next, rc.cut);
    if (rc.effect != EFFECT_TEMPO || rc.value == 0) continue;
    if (!is_tempo_slide(rc.value)) {
      const int in_this = repeat_start + plan.tempo_set_tick;
      next = std::min(next, in_this > tick ? in_this : in_this + per_repeat);
    }
    else if (slid_tempo(rc.value, tempo) != tempo) slide_may_change = true;
  }
  // Slides act on every tick but a repeat's first; one that changes nothing
  // now changes nothing until a tempo set, at a repeat's first tick.
  if (slide_may_change) {
    const int after = (tick + 1) % per_repeat == 0 ? tick + 2 : tick + 1;
    next = std::min(next, after);
  }
  return next;
}

}  // namespace kelvano
