// Inside the player: the order list's entries as playback reaches them, the
// cells of the entry being played, by row, and where a row leads.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "song/song.h"
#include "player/schedule.h"

namespace kelvano {

// The cells of one row of a decoded pattern.
using RowSpan = RowOfCells;

// The entries a song walks, and where it starts again.
struct SongOrders {
  std::vector<uint8_t> orders;  // the stored list less its trailing 255s, or pattern 0 alone
  std::optional<int> start;     // a further song's first entry; nothing: song 1
};

// The entry being played and its pattern's cells by row.
struct EntryCells {
  int entry = 0;
  uint16_t rows = 0;
  DecodedPattern pattern;  // its cells by row, and the rows that have cells
  size_t next_span = 0;    // the first row of pattern.rows not before the row played last
  int reached = -1;        // the pattern of the entry reached last
  std::vector<uint8_t> read;     // its packed cells, as read at this visit
  bool has_decoded = false;
  uint16_t decoded_rows = 0;
  std::vector<uint8_t> decoded;  // what the cells were decoded from
};

// The entry that playback reaches from `entry`, its pattern noted in
// at.reached: the list's end and an inner 255 lead back to the start (song 1: the
// first entry of the 255's part; a further song: its own first entry).
// Entries passed over on the way (patterns the module does not have, or that
// have no rows) go to `passed`, but not those after the end of the list.
// NO_VALUE when no entry can be played.
int reach_entry(const Song& module, const SongOrders& song, int entry, EntryCells& at, std::vector<int>& passed);

// Makes the entry reached last the one played; returns the row it starts at:
// `row`, or row 0 where the pattern lacks it. Each visit reads the pattern;
// decoding is a function of the packed bytes and the rows alone, so a visit
// that read the same ones as the last keeps its cells.
int enter_entry(const Song& module, EntryCells& at, int entry, int row);

// The span of `row`, or nothing for a row without cells. Rows are played
// forward mostly; a jump back searches.
const RowSpan* span_of_row(EntryCells& at, int row);

// The cells of a span.
inline std::span<const Cell> cells_of(const EntryCells& at, const RowSpan& span) {
  return std::span<const Cell>(at.pattern.cells.data() + span.begin, span.end - span.begin);
}

// The row a pattern loop jumps back to, asked for last by `channel`.
struct LoopJump {
  int channel = NO_VALUE;
  int row = 0;
};

struct Next {
  int entry;
  int row;
  bool new_visit;
};

// Where playback goes after `row` of the entry played: the loop's jump, the
// row's break or jump (the one of the higher channel wins), or the next row.
// A jump past the list's end leads back to the song's start, as its end does.
Next next_position(const EntryCells& at, int row, const RowPlan& plan, const LoopJump& loop, const SongOrders& song);

}  // namespace kelvano
