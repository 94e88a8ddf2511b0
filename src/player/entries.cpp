/*
 * Walks an order list to the next entry whose pattern can play, loads that pattern and works out
 * where each row leads. reach_entry must run first, since it leaves the pattern in at.reached,
 * which enter_entry then decodes; span_of_row looks up its rows through the cursor at.next_span. A
 * position that next_position returns with new_visit set goes through reach_entry again, so its
 * entry may lie just past the list's end.
 */
#include "player/entries.h"

#include <algorithm>

#include "formats/formats.h"

namespace kelvano {

int reach_entry(const Song& module, const SongOrders& song, int entry, EntryCells& at, std::vector<int>& passed) {
  const int count = static_cast<int>(song.orders.size());
  bool wrapped = false;
  // Enough steps to run off the end and go round once more; a list with nothing to play, or in
  // song 1 a 255 right after another, ends with NO_VALUE.
  for (int steps = 0; steps <= 2 * count + 1; ++steps) {
    if (entry >= count) {
      entry = song.start.value_or(0);
      wrapped = true;
    }
    if (count == 0) return NO_VALUE;
    const uint8_t pattern = song.orders[static_cast<size_t>(entry)];
    if (pattern == ORDER_END) {
      // Back to the start: the entries passed from here on were passed before.
      wrapped = true;
      if (song.start) {
        entry = *song.start;
        continue;
      }
      // With orders 4, 255, 7, 8, 255, 9 the 255 at entry 4 leads back to entry 2.
      int start = entry - 1;
      while (start >= 0 && song.orders[static_cast<size_t>(start)] != ORDER_END) --start;
      entry = start + 1;
      continue;
    }
    if (pattern_plays(module, pattern)) {
      at.reached = pattern;
      return entry;
    }
    if (!wrapped) passed.push_back(entry);
    ++entry;
  }
  return NO_VALUE;
}

int enter_entry(const Song& module, EntryCells& at, int entry, int row) {
  const SongPattern& pattern = pattern_of(module, at.reached);
  at.entry = entry;
  at.rows = pattern.rows;
  at.next_span = 0;
  const int first_row = row < at.rows ? row : 0;
  read_pattern(module, at.reached, at.read);
  if (at.has_decoded && at.decoded_rows == pattern.rows && at.read == at.decoded) return first_row;
  decode_pattern(module, at.read, pattern.rows, at.pattern);
  // The buffers change places: no copy, and the next visit reads into the older one.
  at.has_decoded = true;
  at.decoded_rows = pattern.rows;
  std::swap(at.decoded, at.read);
  return first_row;
}

const RowSpan* span_of_row(EntryCells& at, int row_number) {
  const auto row = static_cast<uint16_t>(row_number);
  const RowSpan* const spans = at.pattern.rows.data();
  const size_t count = at.pattern.row_count;
  // next_span stands just past the row found last, so asking for that same row again searches too.
  if (at.next_span > 0 && spans[at.next_span - 1].row >= row) {
    at.next_span = static_cast<size_t>(
        std::lower_bound(spans, spans + count, row, [](const RowSpan& s, uint16_t r) { return s.row < r; }) - spans);
  }
  while (at.next_span < count && spans[at.next_span].row < row) ++at.next_span;
  if (at.next_span == count || spans[at.next_span].row != row) return nullptr;
  return &spans[at.next_span++];
}

Next next_position(const EntryCells& at, int row, const RowPlan& plan, const LoopJump& loop, const SongOrders& song) {
  const bool break_wins = plan.break_entry != NO_VALUE && (loop.channel == NO_VALUE || plan.break_channel > loop.channel);
  if (loop.channel != NO_VALUE && !break_wins) {
    // A loop that ended on the last row leaves its channel's loop_start one past it; a jump there
    // goes on to the next entry.
    if (loop.row < at.rows) return {at.entry, loop.row, false};
    return {at.entry + 1, 0, true};
  }
  if (break_wins) {
    const int past_end = song.start.value_or(0);
    const int entry = plan.break_entry >= static_cast<int>(song.orders.size()) ? past_end : plan.break_entry;
    return {entry, plan.break_row == NO_VALUE ? 0 : plan.break_row, true};
  }
  if (plan.break_row != NO_VALUE) return {at.entry + 1, plan.break_row, true};
  if (row + 1 < at.rows) return {at.entry, row + 1, false};
  return {at.entry + 1, 0, true};
}

}  // namespace kelvano
