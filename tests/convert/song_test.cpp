#include <gtest/gtest.h>

#include "support/conversion_fixture.h"

namespace kelvano {
namespace {

using namespace testing;

itbuild::PatternSpec pattern(uint16_t rows, std::vector<std::vector<itbuild::CellSpec>> cells = {}) {
  itbuild::PatternSpec p;
  p.rows = rows;
  p.row_cells = std::move(cells);
  return p;
}

TEST(Song, PatternsFollowEachOtherInTime) {
  itbuild::ModuleSpec tune;
  tune.channel_volume.fill(0x48);  // above 64: header volumes are no volumes
  tune.orders = {0, 254, 1, 3, 2, 0};
  tune.patterns = {pattern(4, {{}, {{.channel = 0, .note = 60}}}), pattern(8), pattern(0, {{{.channel = 0, .note = 1}}})};
  tune.patterns.push_back(pattern(2));
  tune.missing_patterns = {3};  // left out of the file: 64 empty rows
  ConversionFixture f(tune);
  convert_song(f.conversion);
  finish_song(f.conversion);
  // 4 + 8 + 64 + 0 + 4 rows of 30 ticks; pattern 0 plays again at row 76.
  const std::vector<Event> events = f.events();
  EXPECT_EQ(events, (std::vector<Event>{off(30, 0, 0), on(30, 0, 60), off(76 * 30 + 30, 0, 60),
                                        on(76 * 30 + 30, 0, 60), off(80 * 30, 0, 60), {80 * 30, {0xFF, 0x2F}}}))
      << describe(events);
  EXPECT_EQ(f.console.str().substr(f.console.str().find("Converting")),
            "Converting pattern: 0 (in order 0)\nConverting pattern: 254 (in order 1)\n"
            "Converting pattern: 1 (in order 2)\nConverting pattern: 3 (in order 3)\n"
            "Converting pattern: 2 (in order 4)\nConverting pattern: 0 (in order 5)\n");
}

TEST(Song, EndOfSongStopsSoundingNotesInChannelOrder) {
  itbuild::ModuleSpec tune;
  tune.orders = {0};
  tune.patterns = {pattern(2, {{{.channel = 9, .note = 50}, {.channel = 1, .note = 40}, {.channel = 2, .note = 41}},
                               {{.channel = 2, .note = NOTE_OFF}}})};
  ConversionFixture f(tune);
  convert_song(f.conversion);
  finish_song(f.conversion);
  const std::vector<Event> events = f.events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ((std::vector<Event>(events.end() - 3, events.end())),
            (std::vector<Event>{off(60, 0, 40), off(60, 2, 50), {60, {0xFF, 0x2F}}}))
      << describe(events);
}

TEST(Song, PatternZeroAloneForAnEmptyOrderList) {
  itbuild::ModuleSpec tune;
  tune.initial_speed = 3;
  tune.patterns = {pattern(3, {{}, {}, {{.channel = 0, .note = 60, .volume = 200}}})};
  ConversionFixture f(tune);
  convert_pattern(f.conversion, 0);
  finish_song(f.conversion);
  EXPECT_EQ(f.events(), (std::vector<Event>{off(30, 0, 0), on(30, 0, 60), off(45, 0, 60), {45, {0xFF, 0x2F}}}))
      << describe(f.events());
}

}  // namespace
}  // namespace kelvano
