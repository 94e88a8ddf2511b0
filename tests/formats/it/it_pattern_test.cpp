/*
 * Checks how the packed patterns of an Impulse Tracker module are found and turned into cells. The
 * finding tests build a whole module in memory and read its header first, since the lookup takes
 * the module together with the layout that reading fills. The unpacking tests need no module: they
 * give hand-written packed bytes straight to the unpacker and check the cells or the row list it
 * reports.
 */
#include <gtest/gtest.h>

#include "formats/it/it.h"
#include "formats/it/it_layout.h"
#include "itbuild.h"

namespace kelvano {
namespace {

struct Loaded {
  ModuleData module;
  ItLayout layout;
  Song song;
};

Loaded load(std::vector<uint8_t> bytes) {
  Loaded loaded{module_from_bytes(std::move(bytes)), {}, {}};
  read_it_header(loaded.module, loaded.layout, loaded.song);
  return loaded;
}

std::vector<Cell> unpack(const std::vector<uint8_t>& packed, uint16_t rows = 64) {
  DecodedPattern decoded;
  decoded.cells.assign(packed.size() + 5, Cell{.note = 77});  // what was there before is no cell
  // The count returned, not the buffer's size, says how many entries are cells, so a leftover note
  // 77 among them means the unpacker counted a cell it did not write.
  const size_t count = unpack_it_pattern(packed, rows, decoded);
  return std::vector<Cell>(decoded.cells.begin(), decoded.cells.begin() + static_cast<long>(count));
}

// A cell with no volume is written with volume -1.
bool same(const Cell& a, const Cell& b) {
  return a.channel == b.channel && a.row == b.row && a.note == b.note && a.instrument == b.instrument &&
         a.has_volume == b.has_volume && (!a.has_volume || a.volume == b.volume) && a.effect == b.effect &&
         a.value == b.value;
}

constexpr Cell cell(uint8_t channel, uint16_t row, uint8_t note, uint8_t instrument, int volume, uint8_t command,
                    uint8_t value) {
  // Volume -1 becomes has_volume false with volume 0, while 0 stays a real volume: a silent cell
  // and one without a volume must not compare equal.
  return {.note = note,
          .instrument = instrument,
          .volume = static_cast<uint8_t>(volume < 0 ? 0 : volume),
          .has_volume = volume >= 0,
          .effect = command,
          .value = value,
          .channel = channel,
          .row = row};
}

TEST(ItPatterns, FindsPatternsThroughParapointers) {
  itbuild::ModuleSpec tune;
  // Instrument and sample pointers stand between the orders and the pattern pointers, so the
  // lookup has to step over 2 + 3 of them, 20 bytes, to reach pattern 0's.
  tune.instrument_count = 2;
  tune.sample_count = 3;
  tune.orders = {1, 0};
  tune.patterns.resize(3);
  tune.patterns[0].rows = 10;
  tune.patterns[1].rows = 20;
  tune.patterns[1].row_cells = {{{.channel = 2, .note = 60}}};
  tune.patterns[2].rows = 0;
  tune.missing_patterns = {2};
  const Loaded loaded = load(itbuild::build_module(tune));
  PatternData pattern = locate_pattern(loaded.module, loaded.layout, 1);
  EXPECT_TRUE(pattern.stored);
  EXPECT_EQ(pattern.rows, 20);
  EXPECT_EQ(pattern.packed, itbuild::pack_pattern(tune.patterns[1], true));
  pattern = locate_pattern(loaded.module, loaded.layout, 0);
  EXPECT_EQ(pattern.rows, 10);
  // 2 is within the count but missing, 3 is the first number past it, and 200 and 254 lie far
  // beyond; each reads as 64 empty rows, not as the 0 rows given to pattern 2.
  for (int missing : {2, 3, 200, 254}) {
    pattern = locate_pattern(loaded.module, loaded.layout, missing);
    EXPECT_FALSE(pattern.stored) << missing;
    EXPECT_EQ(pattern.rows, 64) << missing;
    EXPECT_TRUE(pattern.packed.empty());
  }
  // In the song: what a song of the pattern alone has to play.
  const Song song = load_song(module_from_bytes(itbuild::build_module(tune)));
  // Pattern 0 is stored with 10 rows but holds no cell, so being stored does not keep it from
  // being empty.
  EXPECT_TRUE(pattern_is_empty(song, 0));
  EXPECT_FALSE(pattern_is_empty(song, 1));
  EXPECT_FALSE(pattern_plays(song, 3));  // beyond the count
}

TEST(ItPatterns, HeaderOrDataCutByTheEndOfTheFile) {
  itbuild::ModuleSpec tune;
  tune.orders = {0};
  tune.patterns.resize(1);
  tune.patterns[0].rows = 2;
  tune.patterns[0].row_cells = {{{.channel = 0, .note = 60, .volume = 30}}};
  std::vector<uint8_t> bytes = itbuild::build_module(tune);
  const std::vector<uint8_t> packed = itbuild::pack_pattern(tune.patterns[0], true);
  // The pattern is the last thing in the file, so this takes two bytes of its packed data and
  // leaves the header whole: the pattern is still stored, with the data that is left.
  bytes.resize(bytes.size() - 2);
  Loaded loaded = load(bytes);
  PatternData pattern = locate_pattern(loaded.module, loaded.layout, 0);
  EXPECT_TRUE(pattern.stored);
  EXPECT_EQ(pattern.packed, std::vector<uint8_t>(packed.begin(), packed.end() - 2));
  // Two data bytes are gone already, so this takes the remaining packed.size() - 2 and 5 of the
  // header's 8, leaving 3.
  bytes.resize(bytes.size() - packed.size() - 3);  // the 8-byte header is cut
  // The layout read before the cut still serves, as the cut touches only the pattern and not the
  // pointers that lead to it.
  loaded.module = module_from_bytes(bytes);
  pattern = locate_pattern(loaded.module, loaded.layout, 0);
  EXPECT_FALSE(pattern.stored);
  EXPECT_EQ(pattern.rows, 64);
}

TEST(ItUnpacker, DecodesMasksAndChannelMemories) {
  // A cell's channel is its byte's low seven bits less one, kept to six bits: 0x80 gives -1, so
  // 63, and 0xC1 gives 64, so 0. The high bit says that a new mask follows. In a mask the low four
  // bits read note, instrument, volume and command with value; the high four repeat the channel's
  // last ones.
  const std::vector<Cell> cells = unpack({0x81, 0x0F, 60, 1, 64, 20, 0x7D,  // full cell, mask kept
                                          0x01, 61, 2, 30, 4, 0x05,         // same mask again
                                          0,                                // row 1
                                          0x81, 0xF0,                       // all last values
                                          0x82, 0xF0,                       // fresh channel, all last
                                          0x83, 0x00,                       // nothing at all
                                          0x84, 0x11, 50,                   // read and last bits: read
                                          0x80, 0x01, 70,                   // byte 128: channel 63 with mask
                                          0xC1, 0x01, 71,                   // 193: channel 0 with mask
                                          0x41, 72});                       // 65: channel 0, its last mask
  ASSERT_EQ(cells.size(), 9u);
  EXPECT_TRUE(same(cells[0], cell(0, 0, 60, 1, 64, 20, 0x7D)));
  EXPECT_TRUE(same(cells[1], cell(0, 0, 61, 2, 30, 4, 0x05)));
  EXPECT_TRUE(same(cells[2], cell(0, 1, 61, 2, 30, 4, 0x05)));
  // A channel that has read nothing still yields a cell when asked for its last values: its note
  // memory starts as NOTE_OFF, the rest as none.
  EXPECT_TRUE(same(cells[3], cell(1, 1, NOTE_OFF, 0, -1, 0, 0)));
  EXPECT_TRUE(same(cells[4], cell(2, 1, NO_NOTE, 0, -1, 0, 0)));
  EXPECT_TRUE(same(cells[5], cell(3, 1, 50, 0, -1, 0, 0)));
  EXPECT_TRUE(same(cells[6], cell(63, 1, 70, 0, -1, 0, 0)));
  EXPECT_TRUE(same(cells[7], cell(0, 1, 71, 0, -1, 0, 0)));
  // Channel 0's last mask is now 0x01, from the cell before, and no longer 0x0F, so only a note is
  // read and the remembered instrument and volume stay out.
  EXPECT_TRUE(same(cells[8], cell(0, 1, 72, 0, -1, 0, 0)));
}

// A "last volume" before any volume byte of the pattern is none; memories
// start afresh with each pattern.
TEST(ItUnpacker, CellsWithoutAVolumeSaySoAndMemoriesStartEachPattern) {
  const std::vector<Cell> cells = unpack({0x81, 0x04, 20, 0, 0x81, 0x40, 0, 0x81, 0x00});
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_TRUE(same(cells[0], cell(0, 0, NO_NOTE, 0, 20, 0, 0)));
  EXPECT_TRUE(same(cells[1], cell(0, 1, NO_NOTE, 0, 20, 0, 0)));
  EXPECT_FALSE(cells[2].has_volume);
  // The call above read volume 20 on this same channel; a memory that outlived its pattern would
  // show it here.
  EXPECT_FALSE(unpack({0x81, 0x40})[0].has_volume);
}

// Rows without cells have no entry; each row lists the commands its cells carry.
TEST(ItUnpacker, RowsWithTheirCellsAndCommands) {
  const std::vector<uint8_t> packed = {0x81, 0x08, 20, 1, 0x82, 0x08, 2, 0, 0,  // row 0: T01, B00
                                       0,                                        // row 1: no cell
                                       0x81, 0x08, 40, 0, 0,                     // row 2: command 40
                                       0x83, 0x01, 60, 0};                       // row 3: a note
  DecodedPattern decoded;
  unpack_it_pattern(packed, 8, decoded);
  ASSERT_EQ(decoded.row_count, 3u);
  const auto same_row = [](const RowOfCells& a, const RowOfCells& b) {
    return a.row == b.row && a.begin == b.begin && a.end == b.end && a.commands == b.commands;
  };
  // begin and end are indexes into the cells, end not included, and command n sets bit n: T is 20
  // and B is 2, so row 0 has both bits.
  EXPECT_TRUE(same_row(decoded.rows[0], {0, 0, 2, 1u << 20 | 1u << 2}));
  EXPECT_TRUE(same_row(decoded.rows[1], {2, 2, 3, 0}));  // command 40 names no effect
  EXPECT_TRUE(same_row(decoded.rows[2], {3, 3, 4, 1}));  // no command: bit 0
}

TEST(ItUnpacker, StopsAtCutCellsAndAtTheLastRow) {
  EXPECT_TRUE(unpack({0x81, 0x0F, 60, 1, 64, 20}).empty());  // command value missing
  EXPECT_TRUE(unpack({0x81}).empty());                       // mask missing
  // Each 0 ends a row, so the two cells lie on rows 0 and 1; a limit of one row keeps the first
  // only, and a limit of none reads nothing.
  EXPECT_EQ(unpack({0x81, 0x01, 60, 0, 0x81, 0x01, 61, 0}).size(), 2u);
  EXPECT_EQ(unpack({0x81, 0x01, 60, 0, 0x81, 0x01, 61, 0}, 1).size(), 1u);
  EXPECT_TRUE(unpack({0x81, 0x01, 60}, 0).empty());
}

}  // namespace
}  // namespace kelvano
