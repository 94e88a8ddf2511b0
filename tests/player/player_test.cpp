// How playback walks the song: speed, tempo, delays, cuts, breaks, jumps and
// loops, the rows played with their times, and the progress lines.
#include <gtest/gtest.h>

#include <memory>

#include "player/play_state.h"
#include "support/conversion_fixture.h"

namespace kelvano {
namespace {

using namespace testing;
using itbuild::CellSpec;

enum : int { A = 1, B = 2, C = 3, S = 19, T = 20 };

struct Played {
  int entry, row;
  uint64_t time;
  bool operator==(const Played&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Played& p) {
  return out << "(" << p.entry << "," << p.row << "@" << p.time << ")";
}

struct PlayedSong {
  std::unique_ptr<ConversionFixture> f;
  std::vector<Played> rows;
  std::vector<Event> events() const { return f->events(); }
  uint64_t end() const { return f->events().back().time; }
  std::string progress() const { return f->console.str(); }
};

PlayedSong play(itbuild::ModuleSpec tune) {
  // Header volumes above 64 are no volumes: cells without one write no controller 7.
  tune.channel_volume.fill(100);
  PlayedSong song{std::make_unique<ConversionFixture>(tune), {}};
  Conversion& c = song.f->conversion;
  c.mix.current_tempo = song.f->module.initial_tempo;
  c.mix.global_volume_term = 127;
  c.mix.channel_volume_term.fill(127);
  const RowListener on_row = [&song](int entry, int, int row, uint64_t time) { song.rows.push_back({entry, row, time}); };
  ConversionWithRows listener{{c}, on_row};
  SongToPlay to_play;
  to_play.tempo = song.f->module.initial_tempo;
  finish_song(c, play_song(song.f->module, to_play, listener).end);
  return song;
}

itbuild::ModuleSpec one_pattern(itbuild::PatternSpec p) {
  itbuild::ModuleSpec tune;
  tune.orders = {0};
  tune.patterns = {std::move(p)};
  return tune;
}

std::vector<Played> rows_every(int entry, std::vector<int> rows, uint64_t step, uint64_t from = 0) {
  std::vector<Played> played;
  for (int row : rows) played.push_back({entry, row, from}), from += step;
  return played;
}

TEST(Player, SpeedChangesFromItsOwnRowHighestChannelWinning) {
  const PlayedSong song = play(one_pattern(itbuild::pattern_of(4, {{1, {.channel = 0, .command = A, .value = 3}},
                                                 {2, {.channel = 0, .command = A, .value = 2}},
                                                 {2, {.channel = 5, .command = A, .value = 4}},
                                                 {3, {.channel = 1, .command = A, .value = 0}}})));
  EXPECT_EQ(song.rows, (std::vector<Played>{{0, 0, 0}, {0, 1, 30}, {0, 2, 45}, {0, 3, 65}}));
  EXPECT_EQ(song.end(), 85u);
}

TEST(Player, ExtraTicksAndRowDelays) {
  const PlayedSong song = play(one_pattern(itbuild::pattern_of(3, {{0, {.channel = 0, .command = S, .value = 0x62}},
                                                 {0, {.channel = 1, .command = S, .value = 0x64}},
                                                 {0, {.channel = 2, .command = S, .value = 0xE2}},
                                                 {0, {.channel = 3, .command = S, .value = 0xE1}},
                                                 {1, {.channel = 0, .command = S, .value = 0x00}}})));
  // (6 + 2 + 4) ticks, three times; then S00 repeats S62.
  EXPECT_EQ(song.rows, (std::vector<Played>{{0, 0, 0}, {0, 1, 180}, {0, 2, 220}}));
  EXPECT_EQ(song.end(), 250u);
}

TEST(Player, TempoSetsAndSlidesAtTheirTicks) {
  itbuild::ModuleSpec tune = one_pattern(itbuild::pattern_of(2, {{0, {.channel = 0, .command = T, .value = 0x80}},
                                                     {0, {.channel = 1, .command = T, .value = 0x05}},
                                                     {1, {.channel = 1, .command = T, .value = 0x00}}}));
  const std::vector<Event> events = play(tune).events();
  const std::vector<Event> expected = {tempo(0, 468750),  tempo(5, 487804),  tempo(10, 508474), tempo(15, 530973),
                                       tempo(20, 555555), tempo(25, 582524), tempo(35, 612244), tempo(40, 645161),
                                       tempo(45, 681818), tempo(50, 722891), tempo(55, 769230), {60, {0xFF, 0x2F}}};
  EXPECT_EQ(events, expected) << describe(events);

  tune.initial_tempo = 34;  // slides stop at 32: one event, then nothing changes
  tune.patterns = {itbuild::pattern_of(1, {{0, {.channel = 1, .command = T, .value = 0x05}}})};
  EXPECT_EQ(play(tune).events(), (std::vector<Event>{tempo(5, 1875000), {30, {0xFF, 0x2F}}}));

  tune.patterns = {itbuild::pattern_of(1, {{0, {.channel = 0, .command = T, .value = 0x80}},
                               {0, {.channel = 1, .command = S, .value = 0xE1}}})};
  EXPECT_EQ(play(tune).events(), (std::vector<Event>{tempo(0, 468750), tempo(30, 468750), {60, {0xFF, 0x2F}}}));
}

// A slide that has reached its limit acts again once a tempo set (at each
// repeat's first tick) has moved the tempo away from it; ticks between stay
// quiet, and so does a row's long course of extra ticks.
TEST(Player, SlidesResumeAfterATempoSetInTheRowsRepeats) {
  itbuild::ModuleSpec tune = one_pattern(itbuild::pattern_of(1, {{0, {.channel = 0, .command = T, .value = 0xFD}},
                                                     {0, {.channel = 1, .command = T, .value = 0x15}},
                                                     {0, {.channel = 2, .command = S, .value = 0xE1}},
                                                     {0, {.channel = 3, .command = S, .value = 0x6F}}}));
  tune.initial_speed = 2;  // 2 + 15 ticks a repeat, two repeats
  const std::vector<Event> events = play(tune).events();
  // 253 at each repeat's first tick, 255 at its second, then nothing.
  const std::vector<Event> expected = {tempo(0, 237154), tempo(5, 235294), tempo(85, 237154), tempo(90, 235294),
                                       {170, {0xFF, 0x2F}}};
  EXPECT_EQ(events, expected) << describe(events);
}

TEST(Player, NoteDelays) {
  const PlayedSong song = play(one_pattern(itbuild::pattern_of(2, {{0, {.channel = 0, .note = 60, .volume = 64, .command = S, .value = 0xD3}},
                                                 {0, {.channel = 4, .note = 62, .volume = 32, .command = S, .value = 0xD9}},
                                                 {1, {.channel = 4, .volume = 32}}})));
  EXPECT_EQ(song.events(), (std::vector<Event>{off(15, 0, 0), on(15, 0, 60), cc(15, 0, 7, 126), cc(30, 1, 7, 63),
                                               off(60, 0, 60), {60, {0xFF, 0x2F}}}))
      << describe(song.events());

  const PlayedSong repeated = play(one_pattern(itbuild::pattern_of(1, {{0, {.channel = 0, .note = 60, .command = S, .value = 0xD2}},
                                                     {0, {.channel = 1, .command = S, .value = 0xE1}}})));
  EXPECT_EQ(repeated.events(), (std::vector<Event>{off(10, 0, 0), on(10, 0, 60), off(40, 0, 60), on(40, 0, 60),
                                                   off(60, 0, 60), {60, {0xFF, 0x2F}}}))
      << describe(repeated.events());
}

TEST(Player, NoteCutsAtTheirTickOfTheWholeRow) {
  const PlayedSong song = play(one_pattern(itbuild::pattern_of(2, {{0, {.channel = 0, .note = 60, .command = S, .value = 0xC2}},
                                                 {1, {.channel = 0, .note = 61, .command = S, .value = 0xC8}},
                                                 {1, {.channel = 1, .command = S, .value = 0xE1}},
                                                 {1, {.channel = 2, .command = S, .value = 0xC0}}})));
  EXPECT_EQ(song.events(), (std::vector<Event>{off(0, 0, 0), on(0, 0, 60), off(10, 0, 60), off(30, 0, 60),
                                               on(30, 0, 61), off(70, 0, 61), {90, {0xFF, 0x2F}}}))
      << describe(song.events());
}

TEST(Player, TimingCommandsActOnNoteOffCells) {
  const PlayedSong song = play(one_pattern(itbuild::pattern_of(2, {{0, {.channel = 0, .note = NOTE_OFF, .command = A, .value = 3}}})));
  EXPECT_EQ(song.rows, (std::vector<Played>{{0, 0, 0}, {0, 1, 15}}));
}

TEST(Player, BreaksAndJumps) {
  itbuild::ModuleSpec tune;
  tune.orders = {0, 1, 2};
  tune.patterns = {itbuild::pattern_of(4, {{1, {.channel = 0, .command = C, .value = 2}}}),
                   itbuild::pattern_of(4, {{3, {.channel = 1, .command = C, .value = 1}}, {3, {.channel = 2, .command = B, .value = 0}}}),
                   itbuild::pattern_of(4)};
  PlayedSong song = play(tune);
  EXPECT_EQ(song.rows, (std::vector<Played>{{0, 0, 0}, {0, 1, 30}, {1, 2, 60}, {1, 3, 90}}));
  EXPECT_EQ(song.end(), 120u);
  EXPECT_EQ(song.progress(), "Converting pattern: 0 (in order 0)\nConverting pattern: 1 (in order 1)\n");

  // The highest channel's B wins; a B past the list goes to entry 0; a C to a row
  // the pattern lacks goes to row 0.
  tune.patterns[0] = itbuild::pattern_of(4, {{0, {.channel = 0, .command = B, .value = 1}}, {0, {.channel = 3, .command = B, .value = 2}}});
  tune.patterns[2] = itbuild::pattern_of(4, {{1, {.channel = 0, .command = B, .value = 9}}, {1, {.channel = 1, .command = C, .value = 60}}});
  song = play(tune);
  EXPECT_EQ(song.rows, (std::vector<Played>{{0, 0, 0}, {2, 0, 30}, {2, 1, 60}}));
  EXPECT_EQ(song.progress(), "Converting pattern: 0 (in order 0)\nConverting pattern: 2 (in order 2)\n");
}

TEST(Player, ABreakIntoTheSameEntryIsANewVisit) {
  const PlayedSong song = play(one_pattern(itbuild::pattern_of(4, {{1, {.channel = 0, .command = C, .value = 3}}})));
  EXPECT_EQ(song.rows, (std::vector<Played>{{0, 0, 0}, {0, 1, 30}, {0, 3, 60}}));
  EXPECT_EQ(song.progress(), "Converting pattern: 0 (in order 0)\nConverting pattern: 0 (in order 0)\n");
}

TEST(Player, PatternLoops) {
  itbuild::ModuleSpec tune;
  tune.orders = {0, 1};
  tune.patterns = {itbuild::pattern_of(5, {{1, {.channel = 0, .command = S, .value = 0xB0}}, {3, {.channel = 0, .command = S, .value = 0xB2}}}),
                   itbuild::pattern_of(4, {{2, {.channel = 0, .command = S, .value = 0xB1}}})};
  const PlayedSong song = play(tune);
  std::vector<Played> expected = rows_every(0, {0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 4}, 30);
  // The loop start stays row 4, which pattern 1 lacks: playback goes on at the next entry.
  for (Played p : rows_every(1, {0, 1, 2}, 30, 330)) expected.push_back(p);
  // Back at the start ch0 still counts 1, so row 0 plays in a new state; row 1 in
  // that state was played within the loop, and the song ends there.
  expected.push_back({0, 0, 420});
  EXPECT_EQ(song.rows, expected);
  EXPECT_EQ(song.progress(), "Converting pattern: 0 (in order 0)\nConverting pattern: 1 (in order 1)\n"
                             "Converting pattern: 0 (in order 0)\n");
}

TEST(Player, LoopsAgainstBreaks) {
  itbuild::ModuleSpec tune;
  tune.orders = {0, 1};
  // A B to the left of a jumping loop is cancelled; a C waits for the loop's end.
  tune.patterns = {itbuild::pattern_of(3, {{1, {.channel = 0, .command = B, .value = 1}},
                               {1, {.channel = 1, .command = S, .value = 0xB1}},
                               {1, {.channel = 2, .command = C, .value = 2}}}),
                   itbuild::pattern_of(3)};
  PlayedSong song = play(tune);
  EXPECT_EQ(song.rows, (std::vector<Played>{{0, 0, 0}, {0, 1, 30}, {0, 0, 60}, {0, 1, 90}, {1, 2, 120}}));
  // A B to its right wins at once, and the count stays set: the rows play again
  // in that state, until the loop ends and the B leaves a plain state.
  tune.patterns[0] = itbuild::pattern_of(3, {{1, {.channel = 1, .command = S, .value = 0xB1}}, {1, {.channel = 2, .command = B, .value = 1}}});
  song = play(tune);
  EXPECT_EQ(song.rows, (std::vector<Played>{{0, 0, 0}, {0, 1, 30}, {1, 0, 60}, {1, 1, 90}, {1, 2, 120}, {0, 0, 150},
                                            {0, 1, 180}, {1, 0, 210}, {1, 1, 240}, {1, 2, 270}}));
}

TEST(Player, EntriesPassedOverAndTheEndOfTheSong) {
  itbuild::ModuleSpec tune;
  tune.orders = {254, 0, 200, 1, 255, 2};
  tune.append_order_end = false;
  tune.patterns = {itbuild::pattern_of(2), itbuild::pattern_of(0), itbuild::pattern_of(1)};
  const PlayedSong song = play(tune);
  EXPECT_EQ(song.rows, rows_every(1, {0, 1}, 30));
  // Back to the start at a 255, as past the list's end: nothing printed on the way.
  EXPECT_EQ(song.progress(),
            "Converting pattern: 254 (in order 0)\nConverting pattern: 0 (in order 1)\n"
            "Converting pattern: 200 (in order 2)\nConverting pattern: 1 (in order 3)\n");

  tune.orders = {254, 0, 254};
  tune.append_order_end = true;
  EXPECT_EQ(play(tune).progress(),
            "Converting pattern: 254 (in order 0)\nConverting pattern: 0 (in order 1)\n"
            "Converting pattern: 254 (in order 2)\n");

  // A song that plays no row: its entry is passed over once, not at every
  // turn of the search for one that plays.
  tune.orders = {254, 255, 0, 0};
  tune.append_order_end = false;
  const PlayedSong none = play(tune);
  EXPECT_EQ(none.progress(), "Converting pattern: 254 (in order 0)\n");
}

TEST(Player, EmptyOrderListPlaysPatternZeroSilently) {
  itbuild::ModuleSpec tune;
  tune.patterns = {itbuild::pattern_of(4, {{1, {.channel = 0, .command = S, .value = 0xB1}}, {2, {.channel = 0, .command = C, .value = 0}}})};
  const PlayedSong song = play(tune);
  EXPECT_EQ(song.rows, rows_every(0, {0, 1, 0, 1, 2}, 30));
  EXPECT_EQ(song.progress(), "");
}

// The row's ticks start at the module's initial speed, a stored 0 playing as 6.
TEST(Player, SpeedFromTheModulesInitialSpeed) {
  const std::pair<int, int> speeds[] = {{0, 6}, {3, 3}, {6, 6}, {255, 255}};
  for (auto [stored, speed] : speeds) {
    itbuild::ModuleSpec tune;
    tune.initial_speed = static_cast<uint8_t>(stored);
    const ConversionFixture f(tune);
    const SongToPlay song;
    EXPECT_EQ(PlayState(f.module, song).clock.speed, speed) << stored;
  }
}

TEST(Player, SongsThatNeverEndStopAfterAMillionRows) {
  // Five nested loops of sixteen passes each would play over two million rows.
  std::vector<std::pair<int, CellSpec>> cells;
  for (int ch = 0; ch < 5; ++ch) {
    cells.push_back({0, {.channel = ch, .command = S, .value = 0xB0}});
    cells.push_back({ch + 1, {.channel = ch, .command = S, .value = 0xBF}});
  }
  const PlayedSong song = play(one_pattern(itbuild::pattern_of(6, cells)));
  EXPECT_EQ(song.rows.size(), 1000000u);
  EXPECT_EQ(song.end(), 1000000u * 30u);
}

}  // namespace
}  // namespace kelvano
