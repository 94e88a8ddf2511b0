// Inside the conversion: one row's course over its ticks, and which rows need
// more than one pass over their cells.
#pragma once

#include <cstdint>
#include <vector>

#include "convert/conversion.h"

namespace kelvano {

inline constexpr int NO_VALUE = -1;

// The cells of one row of a decoded pattern. A plain row holds no command that
// acts on time or on the song's course (A, B, C, S, T: S00 and T00 count too,
// since their meaning comes from what played before), so it is one pass over
// its cells at the row's first tick.
struct RowSpan {
  uint16_t row = 0;
  uint32_t begin = 0;  // its cells, in packed order
  uint32_t end = 0;
  bool plain = true;
};

// A, B, C, S and T: the commands that keep a row from being plain.
bool acts_on_time_or_course(uint8_t command);

// The rows that have cells among the first `count`, in row order, classified
// once per decoded pattern.
void index_rows(const std::vector<Cell>& cells, size_t count, std::vector<RowSpan>& spans);

// A cell of a row that is not plain, with what its S and T commands ask for.
struct RowCell {
  const Cell* cell = nullptr;
  uint8_t command = 0;
  uint8_t value = 0;     // S00 and T00 resolved from the channel's memory
  int delay = NO_VALUE;  // SDx: tick of the note within each repeat
  int cut = NO_VALUE;    // SCx: tick of the note-off within the whole row
};

// What the row's timing commands decide, read in tracker-channel order.
struct RowPlan {
  int ticks_per_repeat = 0;
  int repeats = 1;
  int break_entry = NO_VALUE;  // B
  int break_channel = NO_VALUE;
  int break_row = NO_VALUE;    // C
  bool needs_every_tick = false;
  bool has_loops = false;  // an SBx stands on the row
};

// A cell's events at the row's first tick `at` (none for a delayed note; a
// tempo set after the cell's own events), called for each cell of the row in
// the order of the packed data. The first tick needs nothing of the row's
// plan: delays and cuts act on later ticks only.
void convert_first_tick(Conversion& conversion, const RowCell& rc, uint64_t at);

// The row's events after its first tick, tick by tick, within a tick in the
// order of the packed data; the clock moves on by the row's ticks. `cells` are
// the row's cells with commands of time or course. Only the ticks where a
// cell acts are visited: a row costs its cells and events, never its ticks.
// `later` is scratch room for the cells that act after the first tick.
void convert_row(Conversion& conversion, const std::vector<RowCell>& cells, const RowPlan& plan,
                 std::vector<RowCell>& later);

}  // namespace kelvano
