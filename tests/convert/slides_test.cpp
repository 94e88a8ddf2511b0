// [sound] slides=module: pitch slides, tone portamento and vibrato bend the
// pitch every tick as the module moves it, within a bend range of 12
// semitones (a 64th of a semitone is 8192 / 768 of a bend).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "support/conversion_fixture.h"

namespace kelvano {
namespace {

using namespace testing;

// Commands are numbered by their letter's place in the alphabet: E is 5, S is 19.
constexpr int E = 5, F = 6, G = 7, H = 8, S = 19;

struct SlideCase {
  const char* what;
  std::vector<std::pair<int, itbuild::CellSpec>> cells;  // on tracker channel 0, speed 4: rows of 20 MIDI ticks
  std::vector<std::string> expected;                    // notes and bends, "<tick> <what>"
  // Bit 0x0008 selects linear slides; the Amiga case passes 0x0001 to leave it out.
  uint16_t flags = 0x0009;                              // linear slides
};

// Every note and bend of the file, of all its tracks, in time order (but the
// note-offs of keys never struck, which a channel's first note writes).
std::vector<std::string> pitch_events(const std::vector<uint8_t>& file) {
  // The time is kept as a number beside its text because the texts would sort wrongly: "10" comes
  // before "5".
  std::vector<std::pair<uint64_t, std::string>> timed;
  // Holds bare key numbers, shared by all tracks and channels. A key stays in it after its
  // note-off, so later note-offs of that key are listed too.
  std::set<int> struck;
  for (const auto& track : tracks_of(file))
    for (const Event& e : track) {
      // The channel in the low four bits is dropped, so the texts do not tell channels apart.
      const int kind = e.bytes[0] & 0xF0;
      std::string text;
      // A note-on with velocity 0 is a note-off in MIDI, so it must not count as a strike and is
      // left to the next branch.
      if (kind == 0x90 && e.bytes[2] > 0) {
        struck.insert(e.bytes[1]);
        text = "on " + std::to_string(e.bytes[1]);
      } else if ((kind == 0x80 || kind == 0x90) && struck.count(e.bytes[1]) != 0) {
        text = "off " + std::to_string(e.bytes[1]);
      }
      else if (kind == 0xE0) text = "bend " + std::to_string(e.bytes[1] | e.bytes[2] << 7);
      if (text.empty()) continue;
      timed.emplace_back(e.time, std::to_string(e.time) + " " + text);
    }
  // The tracks were read one after another and are merged here by time. The sort has to be stable
  // because the order within a tick is part of the result: "20 off 60", "20 bend 8192", "20 on 64"
  // resets the bend between the two notes.
  std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> texts;
  for (const auto& [time, text] : timed) texts.push_back(text);
  return texts;
}

// Two rows at speed 4, with five MIDI ticks to a player tick, put row 0 at ticks 0 to 15, row 1 at
// 20 to 35 and the end of the song at 40, where notes still sounding are let go.
itbuild::ModuleSpec tune_of(const SlideCase& c) {
  itbuild::ModuleSpec tune;
  tune.orders = {0};
  tune.initial_speed = 4;
  tune.flags = c.flags;
  tune.patterns = {itbuild::pattern_of(2, c.cells)};
  return tune;
}

// Bends are 14-bit values around 8192. F08 moves 8 * 4 = 32 64ths a tick, which is 341.33 of a
// bend: 8533, 8875, 9216 after rounding from the exact sum, not from the last bend. F7F moves 508
// 64ths a tick. The second step reaches 1016, beyond the 768 of the range, so the note is struck
// again on key 76, 16 semitones or 1024 up, and bent by -8 64ths to 8107. The third reaches 1524,
// which is 500 above key 76: 13525.
const SlideCase SLIDE_CASES[] = {
    {"a slide up moves on every tick after the first",
     {{0, {.note = 60, .command = F, .value = 8}}},
     {"0 on 60", "5 bend 8533", "10 bend 8875", "15 bend 9216", "40 off 60"}},
    {"a slide down",
     {{0, {.note = 60, .command = E, .value = 8}}},
     {"0 on 60", "5 bend 7851", "10 bend 7509", "15 bend 7168", "40 off 60"}},
    {"a fine slide moves once, at the first tick",
     {{0, {.note = 60, .command = F, .value = 0xF4}}},
     {"0 on 60", "0 bend 8363", "40 off 60"}},
    {"an extra fine slide, by 64ths",
     {{0, {.note = 60, .command = F, .value = 0xE4}}},
     {"0 on 60", "0 bend 8235", "40 off 60"}},
    {"a value 0 repeats the last slide; a row without one holds the pitch",
     {{0, {.note = 60, .command = F, .value = 8}}, {1, {.command = F, .value = 0}}},
     {"0 on 60", "5 bend 8533", "10 bend 8875", "15 bend 9216", "25 bend 9557", "30 bend 9899", "35 bend 10240",
      "40 off 60"}},
    {"the volume column's slide up 2 is F08's",
     {{0, {.note = 60, .volume = 117}}},
     {"0 on 60", "5 bend 8533", "10 bend 8875", "15 bend 9216", "40 off 60"}},
    {"a tone portamento bends the sounding note to its note, struck no more",
     {{0, {.note = 60}}, {1, {.note = 62, .command = G, .value = 4}}},
     {"0 on 60", "25 bend 8363", "30 bend 8533", "35 bend 8704", "40 off 60"}},
    {"one that names an instrument strikes the sounding key again, still bent, then glides",
     {{0, {.note = 60, .instrument = 1, .command = F, .value = 0xF4}}, {1, {.note = 62, .instrument = 1, .command = G, .value = 4}}},
     {"0 on 60", "0 bend 8363", "20 off 60", "20 on 60", "25 bend 8533", "30 bend 8704", "35 bend 8875", "40 off 60"}},
    {"a fast one stops at its note",
     {{0, {.note = 60}}, {1, {.note = 62, .command = G, .value = 0x40}}},
     {"0 on 60", "25 bend 9557", "40 off 60"}},
    {"a vibrato swings from its position 0; its bend returns where it ends",
     {{0, {.note = 60, .command = H, .value = 0x84}}},
     {"0 on 60", "10 bend 8433", "15 bend 8533", "25 bend 8192", "40 off 60"}},
    {"a new note starts at its key's pitch",
     {{0, {.note = 60, .command = F, .value = 8}}, {1, {.note = 64}}},
     {"0 on 60", "5 bend 8533", "10 bend 8875", "15 bend 9216", "20 off 60", "20 bend 8192", "20 on 64", "40 off 64"}},
    {"past the range's room the note goes on from a key nearer its pitch",
     {{0, {.note = 60, .command = F, .value = 0x7F}}},
     {"0 on 60", "5 bend 13611", "10 off 60", "10 bend 8107", "10 on 76", "15 bend 13525", "40 off 76"}},
    {"a delayed note's slide starts after its tick",
     {{0, {.note = 60}}, {0, {.channel = 4, .note = 64, .volume = 117, .command = S, .value = 0xD2}}},
     {"0 on 60", "10 on 64", "15 bend 8533", "40 off 60", "40 off 64"}},
    {"a row played twice slides all its ticks",
     {{0, {.note = 60, .command = F, .value = 8}}, {0, {.channel = 4, .command = S, .value = 0xE1}}},
     {"0 on 60", "5 bend 8533", "10 bend 8875", "15 bend 9216", "20 bend 9557", "25 bend 9899", "30 bend 10240",
      "35 bend 10581", "60 off 60"}},
    {"Amiga slides move the period: 4 of C-5's 1712 a tick",
     {{0, {.note = 60, .command = F, .value = 1}}},
     {"0 on 60", "5 bend 8220", "10 bend 8247", "15 bend 8275", "40 off 60"},
     0x0001},
};

// One track or several must give the same list, which is why pitch_events merges the tracks before
// comparing.
TEST(Slides, TheModulesPitchMovesEveryTick) {
  for (const SlideCase& c : SLIDE_CASES) {
    for (const bool tracks : {false, true}) {
      Settings settings;
      settings.sound.slides_module = true;
      settings.midi.format_1 = tracks;
      EXPECT_EQ(pitch_events(convert(tune_of(c), settings).bytes), c.expected) << c.what << (tracks ? ", tracks" : "");
    }
  }
}

TEST(Slides, EachChannelGetsItsBendRangeBeforeItsFirstNote) {
  // Tracker channels 0 and 1 share a MIDI channel, so the note in row 1 must bring no second set
  // of range messages. Channel 36 falls on 36 / 4 = 9, the drum channel counted from 0.
  SlideCase c{"", {{0, {.channel = 0, .note = 60}}, {0, {.channel = 36, .note = 36}}, {1, {.channel = 1, .note = 62}}}, {}};
  Settings settings;
  settings.sound.slides_module = true;
  std::vector<Event> ranges;
  // Controllers 101 and 100 select the registered parameter, and 6 and 38 then set its value, so
  // the expected order matters as much as the numbers.
  for (const Event& e : convert(tune_of(c), settings).events)
    if ((e.bytes[0] & 0xF0) == 0xB0 && (e.bytes[1] == 101 || e.bytes[1] == 100 || e.bytes[1] == 6 || e.bytes[1] == 38))
      ranges.push_back(e);
  // Registered parameter 0 (the bend range), 12 semitones: once on MIDI
  // channel 1 (tracker channels 1-4) and none on 10, whose drums do not bend.
  EXPECT_EQ(ranges, (std::vector<Event>{{0, {0xB0, 101, 0}}, {0, {0xB0, 100, 0}}, {0, {0xB0, 6, 12}}, {0, {0xB0, 38, 0}}}))
      << describe(ranges);
}

// The same module as the first case, with default settings: one bend at the row's first tick, 896
// above the centre, and none in row 1 to take it back.
TEST(Slides, WithoutTheSwitchASlideMovesTheBendOnceARow) {
  const SlideCase& c = SLIDE_CASES[0];
  EXPECT_EQ(pitch_events(convert(tune_of(c), Settings{}).bytes),
            (std::vector<std::string>{"0 on 60", "0 bend 9088", "40 off 60"}));
}

}  // namespace
}  // namespace kelvano
