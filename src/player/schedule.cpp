/*
 * Turns a row's cells into the ticks at which they act. read_row_cell resolves a cell's value
 * through its channel's memory, and the other steps work on that RowCell; plan_cell gathers speed,
 * extra ticks and row delay, which finish_plan turns into ticks and repeats. cell_acts_at and
 * tempo_written_at then answer for single ticks.
 */
#include "player/schedule.h"

#include "base/bits.h"

namespace kelvano {

namespace {

constexpr int LOWEST_TEMPO = 32;
constexpr int HIGHEST_TEMPO = 255;

}  // namespace

bool is_tempo_slide(uint8_t value) { return value != 0 && value < 0x20; }

// 0x05 takes 125 to 120 and 0x15 takes it to 130; 0x05 at 34 stops at 32.
int slid_tempo(uint8_t value, int tempo) {
  const int step = nibble_of(value, 0);
  return nibble_of(value, 1) == 0 ? std::max(tempo - step, LOWEST_TEMPO) : std::min(tempo + step, HIGHEST_TEMPO);
}

RowCell read_row_cell(const Cell& cell, ChannelTiming& memory) {
  RowCell rc;
  rc.cell = &cell;
  rc.effect = cell.effect;
  rc.value = cell.value;
  if (cell.effect == EFFECT_EXTENDED) {
    rc.value = remembered(rc.value, memory.s_memory);
    const int x = nibble_of(rc.value, 1), y = nibble_of(rc.value, 0);
    if (x == EXTENDED_NOTE_DELAY) rc.delay = y == 0 ? 1 : y;
    if (x == EXTENDED_NOTE_CUT) rc.cut = y == 0 ? 1 : y;
  } else if (cell.effect == EFFECT_TEMPO) {
    rc.value = remembered(rc.value, memory.t_memory);
  }
  return rc;
}

void plan_cell(const RowCell& rc, RowPlan& plan, int& speed, int& extra_ticks, int& row_delay) {
  switch (rc.effect) {
    case EFFECT_SET_SPEED:
      if (rc.value > 0) speed = rc.value;
      break;
    case EFFECT_POSITION_JUMP:
    case EFFECT_PATTERN_BREAK:
      plan_course(rc.effect, rc.value, rc.cell->channel, plan);
      break;
    case EFFECT_EXTENDED: {
      const int x = nibble_of(rc.value, 1), y = nibble_of(rc.value, 0);
      if (x == EXTENDED_EXTRA_TICKS) extra_ticks += y;
      // The first row delay visited holds, even one of 0, while extra ticks add up and the last
      // nonzero speed wins.
      if (x == EXTENDED_ROW_DELAY && row_delay == NO_VALUE) row_delay = y;
      if (x == EXTENDED_PATTERN_LOOP) plan.has_loops = true;
      break;
    }
    case EFFECT_TEMPO:
      if (is_tempo_slide(rc.value)) plan.needs_every_tick = true;
      break;
    default:
      break;
  }
  if (rc.delay != NO_VALUE || rc.cut != NO_VALUE) plan.needs_every_tick = true;
}

RowPlan finish_plan(RowPlan plan, int speed, int extra_ticks, int row_delay) {
  // Speed 6, 2 extra ticks and a row delay of 3 give 8 ticks and 4 repeats, 32 ticks in all.
  plan.ticks_per_repeat = speed + extra_ticks;
  plan.repeats = row_delay == NO_VALUE ? 1 : row_delay + 1;
  if (plan.repeats > 1) plan.needs_every_tick = true;  // T sets and delayed notes repeat
  return plan;
}

bool cell_acts_at(const RowCell& rc, int ticks_per_repeat, int tick) {
  if (rc.delay == NO_VALUE) return tick == 0;
  // At 6 ticks a repeat, a delay of 2 acts at ticks 2, 8 and 14; one of 6 never acts.
  return rc.delay < ticks_per_repeat && tick % ticks_per_repeat == rc.delay;
}

std::optional<int> tempo_written_at(const RowCell& rc, int tick_in_repeat, int tempo, int set_tick) {
  if (rc.effect != EFFECT_TEMPO) return std::nullopt;
  if (rc.value >= 0x20) {
    if (tick_in_repeat == set_tick) return rc.value;
    return std::nullopt;
  }
  if (rc.value == 0 || tick_in_repeat == 0) return std::nullopt;
  const int slid = slid_tempo(rc.value, tempo);
  // A slide held at its limit writes nothing, so the listener is not told the same tempo at each
  // tick.
  if (slid == tempo) return std::nullopt;
  return slid;
}

}  // namespace kelvano
