#include <gtest/gtest.h>

#include <cstring>

#include "song/pattern_packing.h"

namespace kelvano {
namespace {

bool same_cell(const Cell& a, const Cell& b) {
  return a.note == b.note && a.instrument == b.instrument && a.volume == b.volume && a.has_volume == b.has_volume &&
         a.effect == b.effect && a.value == b.value && a.channel == b.channel && a.note_given == b.note_given &&
         a.row == b.row;
}

// Every field a cell can have, or lack, comes back as it was packed: a note
// cut (254 given) apart from no note, a volume 0 apart from none, an effect
// byte that names no effect, rows past 255; and each row's effect bits.
TEST(PatternPacking, CellsComeBackAsTheyWerePacked) {
  const std::vector<Cell> cells = {
      {.note = 60, .instrument = 1, .volume = 64, .has_volume = true, .effect = EFFECT_TEMPO, .value = 0x7D, .channel = 0,
       .note_given = 1, .row = 0},
      {.note = NOTE_CUT, .has_volume = false, .channel = 5, .note_given = 1, .row = 0},
      {.note = NO_NOTE, .volume = 0, .has_volume = true, .effect = 40, .channel = 63, .row = 3},
      {.note = NO_NOTE, .has_volume = false, .effect = EFFECT_NONE, .value = 9, .channel = 2, .row = 3},
      {.note = NOTE_OFF, .has_volume = false, .channel = 1, .note_given = 1, .row = 300},
  };
  SongPattern pattern;
  pattern.rows = 301;
  pack_cells(cells, pattern.packed);
  DecodedPattern decoded;
  decoded.cells.assign(20, Cell{.note = 77});  // what stood there before is no cell
  decoded.rows.assign(1, RowOfCells{9, 9, 9, 9});
  ASSERT_EQ(unpack_pattern(pattern, decoded), cells.size());
  for (size_t i = 0; i < cells.size(); ++i) EXPECT_TRUE(same_cell(decoded.cells[i], cells[i])) << i;
  ASSERT_EQ(decoded.row_count, 3u);
  const auto row = [&](size_t i) {
    const RowOfCells& r = decoded.rows[i];
    return std::vector<uint32_t>{r.row, r.begin, r.end, r.commands};
  };
  EXPECT_EQ(row(0), (std::vector<uint32_t>{0, 0, 2, 1u << EFFECT_TEMPO | 1u}));
  EXPECT_EQ(row(1), (std::vector<uint32_t>{3, 2, 4, 1u}));  // effect 40 sets no bit
  EXPECT_EQ(row(2), (std::vector<uint32_t>{300, 4, 5, 1u}));
  pattern.packed.clear();
  EXPECT_EQ(unpack_pattern(pattern, decoded), 0u);
  EXPECT_EQ(decoded.row_count, 0u);
}

}  // namespace
}  // namespace kelvano
