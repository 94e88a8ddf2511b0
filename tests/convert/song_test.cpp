/*
 * Checks how a whole song is laid out in time: the order list is walked pattern by pattern, each
 * row advances the clock by five MIDI ticks for each unit of speed, and the end stops what still
 * sounds before the end-of-track event. Most tests build a module, play it through a
 * ConversionFixture and compare the events written. Others change what the source returns on a
 * later read, stretch a gap past the largest delta time, or lower the track's size limit to reach
 * the error.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "base/errors.h"
#include "support/conversion_fixture.h"

namespace kelvano {
namespace {

using namespace testing;

// The outer list is indexed by row and the inner one holds that row's cells; rows past the end of
// the list stay empty.
itbuild::PatternSpec pattern(uint16_t rows, std::vector<std::vector<itbuild::CellSpec>> cells = {}) {
  itbuild::PatternSpec p;
  p.rows = rows;
  p.row_cells = std::move(cells);
  return p;
}

// Order 254 is reported on the console but takes no time, and the cell of pattern 2 never sounds
// because that pattern has 0 rows.
TEST(Song, PatternsFollowEachOtherInTime) {
  itbuild::ModuleSpec tune;
  tune.channel_volume.fill(0x48);  // above 64: header volumes are no volumes
  tune.orders = {0, 254, 1, 3, 2, 0};
  tune.patterns = {pattern(4, {{}, {{.channel = 0, .note = 60}}}), pattern(8), pattern(0, {{{.channel = 0, .note = 1}}})};
  tune.patterns.push_back(pattern(2));
  tune.missing_patterns = {3};  // left out of the file: 64 empty rows
  ConversionFixture f(tune);
  f.play_song_through();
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
  // The cells name channel 9 first, yet its note-off must come after channel 1's. Channel 2 was
  // let go in row 1 and gets no second note-off at the end.
  tune.patterns = {pattern(2, {{{.channel = 9, .note = 50}, {.channel = 1, .note = 40}, {.channel = 2, .note = 41}},
                               {{.channel = 2, .note = NOTE_OFF}}})};
  ConversionFixture f(tune);
  f.play_song_through();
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
  // With no orders to walk, the pattern is converted directly and its end time handed to
  // finish_song: 3 rows of 15 ticks give 45.
  finish_song(f.conversion, convert_pattern(f.conversion, 0).end);
  EXPECT_EQ(f.events(), (std::vector<Event>{off(30, 0, 0), on(30, 0, 60), off(45, 0, 60), {45, {0xFF, 0x2F}}}))
      << describe(f.events());
}

}  // namespace
}  // namespace kelvano

namespace kelvano {
namespace {

using namespace testing;

// A file still being written may answer a second read otherwise than the
// first. Each visit of a pattern plays the bytes it read, decoding again
// only when they changed (a change is never missed); a song that holds its
// patterns (as a conversion measured first does) plays what it read once.
TEST(Song, APatternPlayedAgainPlaysTheBytesOfItsVisitUnlessTheSongHoldsThem) {
  itbuild::ModuleSpec tune;
  tune.orders = {0, 0, 0};
  tune.patterns = {pattern(4, {{{.channel = 0, .note = 60}}})};
  for (const bool held : {false, true}) {
    Song module = load_song(module_from_bytes(itbuild::build_module(tune)));
    // Holding the patterns and looking up their offset both come before the hook is set, so reads
    // made here are not counted.
    if (held) hold_patterns(module);
    const uint64_t cells_at = pattern_of(module, 0).at;
    int reads = 0;
    module.source.after_read = [&](uint64_t offset, std::span<uint8_t> bytes) {
      // The offset is tested first, so only reads of this pattern's cells raise the count. The
      // first passes unchanged and each later one returns the altered note.
      if (offset != cells_at || ++reads == 1) return;
      for (uint8_t& b : bytes)
        if (b == 60) b = 62;  // the note, from the second visit on
    };
    TrackWriter track;
    write_song(module, Settings{}, {}, track, Reporter{});
    std::vector<int> keys;
    for (const Event& e : events_of(written(track.sink), PROLOGUE_SIZE))
      if (e.bytes[0] == 0x90) keys.push_back(e.bytes[1]);
    const std::vector<int> expected = held ? std::vector<int>{60, 60, 60} : std::vector<int>{60, 62, 62};
    EXPECT_EQ(keys, expected) << held;
  }
}

TEST(Song, EventsBeyondTheLargestDeltaStandAtTheirTime) {
  itbuild::ModuleSpec tune;
  tune.initial_speed = 255;  // 1275 ticks a row
  tune.orders = {0, 0, 0, 0, 1};
  tune.patterns = {pattern(60000), pattern(1, {{{.channel = 0, .note = 60}}})};
  ConversionFixture f(tune);
  write_tempo(f.track, 0, 125);
  f.play_song_through();
  const std::vector<Event> events = f.events();
  // This is 306000000 ticks, more than the 268435455 a MIDI delta time can hold. A repeat of the
  // tempo in force, 60000000 / 125 = 480000, is expected at MAX_DELTA to split the gap.
  const uint64_t due = 4 * 60000 * 1275;
  EXPECT_NE(std::find(events.begin(), events.end(), on(due, 0, 60)), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), tempo(MAX_DELTA, 480000)), events.end());
}

TEST(Song, ATrackTooLongForItsLengthFieldIsError9) {
  itbuild::ModuleSpec tune;
  tune.orders = {0, 0, 0};
  tune.patterns = {pattern(64, std::vector<std::vector<itbuild::CellSpec>>(
                                   64, {{.channel = 0, .note = 60}, {.channel = 7, .note = 61}}))};
  ConversionFixture f(tune);
  // A low limit reaches the error without writing 4 GB: 384 notes at three bytes or more pass
  // 1000. The message still names the real maximum.
  f.track.sink.limit = 1000;
  try {
    f.play_song_through();
    FAIL() << "no error";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.code, ERR_CANNOT_CREATE_MIDI);
    EXPECT_EQ(error.detail, "the MIDI track would be longer than 4294967295 bytes, the most its 32-bit length can give");
  }
}

}  // namespace
}  // namespace kelvano
