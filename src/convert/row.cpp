#include "convert/row.h"

#include <algorithm>
#include <array>

#include "bits/bits.h"
#include "module/commands.h"

namespace kelvano {

namespace {

// By command byte: one load where a test of the range and a shift would take four.
constexpr std::array<bool, 256> TIME_AND_COURSE_COMMANDS = [] {
  std::array<bool, 256> table{};
  for (uint8_t command : {CMD_A, CMD_B, CMD_C, CMD_S, CMD_T}) table[command] = true;
  return table;
}();

bool is_tempo_slide(uint8_t value) { return value != 0 && value < 0x20; }

// The tempo a slide leaves after one tick from `tempo`.
int slid_tempo(uint8_t value, int tempo) {
  const int step = nibble_of(value, 0);
  return nibble_of(value, 1) == 0 ? std::max(tempo - step, 32) : std::min(tempo + step, 255);
}

void tempo_at_tick(Conversion& conversion, uint8_t value, int tick_in_repeat, uint64_t at) {
  MixState& mix = conversion.mix;
  if (value >= 0x20) {
    if (tick_in_repeat == 0) mix.current_tempo = write_tempo(conversion.track, at, value);
    return;
  }
  if (value == 0 || tick_in_repeat == 0) return;
  const int tempo = slid_tempo(value, mix.current_tempo);
  if (tempo != mix.current_tempo) mix.current_tempo = write_tempo(conversion.track, at, tempo);
}

// A tick after the first (convert_first_tick converts that one).
void convert_tick(Conversion& conversion, const std::vector<RowCell>& cells, const RowPlan& plan, int tick,
                  uint64_t at) {
  const int in_repeat = tick % plan.ticks_per_repeat;
  for (const RowCell& rc : cells) {
    const Cell& cell = *rc.cell;
    if (rc.delay != NO_VALUE && rc.delay < plan.ticks_per_repeat && in_repeat == rc.delay)
      dispatch_cell(conversion, cell, at);
    if (rc.command == CMD_T) tempo_at_tick(conversion, rc.value, in_repeat, at);
    if (rc.cut == tick && conversion.notes.sounding[cell.channel])
      stop_note(conversion, cell.channel, conversion.map.midi_channel[cell.channel], at);
  }
}

// The first tick after `tick` at which a cell may act: a delayed note's tick in
// a repeat, a cut, a repeat's first tick for tempo sets, the next tick while a
// tempo slide would still change the tempo; `total` when none is left.
int next_acting_tick(const Conversion& conversion, const std::vector<RowCell>& cells, const RowPlan& plan,
                     int tick, int total) {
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
    if (rc.command != CMD_T || rc.value == 0) continue;
    if (!is_tempo_slide(rc.value)) next = std::min(next, repeat_start + per_repeat);
    else if (slid_tempo(rc.value, conversion.mix.current_tempo) != conversion.mix.current_tempo) slide_may_change = true;
  }
  // Slides act on every tick but a repeat's first; one that changes nothing
  // now changes nothing until a tempo set, at a repeat's first tick.
  if (slide_may_change) {
    const int after = (tick + 1) % per_repeat == 0 ? tick + 2 : tick + 1;
    next = std::min(next, after);
  }
  return next;
}

}  // namespace

bool acts_on_time_or_course(uint8_t command) { return TIME_AND_COURSE_COMMANDS[command]; }

void index_rows(const std::vector<Cell>& cells, size_t count, std::vector<RowSpan>& spans) {
  spans.clear();
  for (uint32_t i = 0; i < count; ++i) {
    if (spans.empty() || spans.back().row != cells[i].row) spans.push_back({cells[i].row, i, i, true});
    RowSpan& span = spans.back();
    span.end = i + 1;
    span.plain &= !acts_on_time_or_course(cells[i].command);
  }
}

void convert_first_tick(Conversion& conversion, const RowCell& rc, uint64_t at) {
  if (rc.delay == NO_VALUE) dispatch_cell(conversion, *rc.cell, at);
  if (rc.command == CMD_T) tempo_at_tick(conversion, rc.value, 0, at);
}

void convert_row(Conversion& conversion, const std::vector<RowCell>& cells, const RowPlan& plan,
                 std::vector<RowCell>& later) {
  const int total = plan.ticks_per_repeat * plan.repeats;
  const uint64_t start = conversion.clock.now;
  if (plan.needs_every_tick) {
    // After the first tick only delayed notes, cuts and tempo commands act.
    later.clear();
    for (const RowCell& rc : cells)
      if (rc.delay != NO_VALUE || rc.cut != NO_VALUE || rc.command == CMD_T) later.push_back(rc);
    for (int tick = next_acting_tick(conversion, later, plan, 0, total); tick < total;
         tick = next_acting_tick(conversion, later, plan, tick, total))
      convert_tick(conversion, later, plan, tick, start + MIDI_TICKS_PER_TICK * static_cast<uint64_t>(tick));
  }
  conversion.clock.now = start + MIDI_TICKS_PER_TICK * static_cast<uint64_t>(total);
}

}  // namespace kelvano
