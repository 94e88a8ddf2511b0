// [midi] beat=rows: the module's beat of rows is a quarter note, every row
// the same ticks, the speed in the tempo.
#include <gtest/gtest.h>

#include "support/conversion_fixture.h"

namespace kelvano {
namespace {

using namespace testing;

constexpr uint8_t SET_SPEED = 1, EXTENDED = 19;

// Speed 3, then 5 from row 2; row 3 is delayed by a row (SE1), row 4 by a tick (S61).
itbuild::ModuleSpec changing_speeds() {
  itbuild::ModuleSpec tune;
  tune.orders = {0};
  tune.initial_speed = 3;
  tune.patterns = {itbuild::pattern_of(6, {{0, {.channel = 0, .note = 60}},
                                           {1, {.channel = 0, .note = 62}},
                                           {2, {.channel = 0, .note = 64, .command = SET_SPEED, .value = 5}},
                                           {3, {.channel = 0, .note = 65, .command = EXTENDED, .value = 0xE1}},
                                           {4, {.channel = 0, .note = 67, .command = EXTENDED, .value = 0x61}},
                                           {5, {.channel = 0, .note = 69}}})};
  return tune;
}

TEST(Beat, RowsLastTheSameTicksAndTheSpeedGoesIntoTheTempo) {
  for (const bool tracks : {false, true}) {
    Settings settings;
    settings.midi.beat_rows = true;
    settings.midi.format_1 = tracks;
    const Converted file = convert(changing_speeds(), settings);
    // Speeds 3 and 5 at 4 rows a beat: a tick of each is whole at 480 ticks a quarter, 120 a row.
    EXPECT_EQ(file.bytes[12] << 8 | file.bytes[13], 480) << tracks;
    std::vector<Event> onsets, tempos, metres;
    for (const auto& track : tracks_of(file.bytes))
      for (const Event& e : track) {
        if ((e.bytes[0] & 0xF0) == 0x90) onsets.push_back(e);
        if (e.bytes[0] == 0xFF && e.bytes[1] == 0x51) tempos.push_back(e);
        if (e.bytes[0] == 0xFF && e.bytes[1] == 0x58) metres.push_back(e);
      }
    // The row delayed by a row lasts two; the row with a tick more, 6 ticks of 24.
    EXPECT_EQ(onsets, (std::vector<Event>{on(0, 0, 60), on(120, 0, 62), on(240, 0, 64), on(360, 0, 65),
                                          on(600, 0, 67), on(744, 0, 69)}))
        << describe(onsets);
    // A beat of 4 rows: 12 ticks at speed 3 (0.24 s at tempo 125), 20 at speed 5.
    EXPECT_EQ(tempos, (std::vector<Event>{tempo(0, 240000), tempo(240, 400000)})) << describe(tempos);
    // 16 rows a measure, 4 a beat: 4/4, in the file of one track too.
    EXPECT_EQ(metres, (std::vector<Event>{{0, {0xFF, 0x58, 4, 2, 24, 8}}})) << describe(metres);
  }
}

TEST(Beat, ASongWithoutTheSwitchKeepsItsTicks) {
  const Converted file = convert(changing_speeds(), Settings{});
  EXPECT_EQ(file.bytes[12] << 8 | file.bytes[13], 120);
  std::vector<Event> onsets;
  const auto tracks = tracks_of(file.bytes);
  for (const Event& e : tracks[0])
    if ((e.bytes[0] & 0xF0) == 0x90) onsets.push_back(e);
  // Five MIDI ticks a tick: rows of 15, then 25.
  EXPECT_EQ(onsets, (std::vector<Event>{on(0, 0, 60), on(15, 0, 62), on(30, 0, 64), on(55, 0, 65), on(105, 0, 67),
                                        on(135, 0, 69)}))
      << describe(onsets);
}

}  // namespace
}  // namespace kelvano
