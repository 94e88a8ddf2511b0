// A file of format 1: the song's track, then a track per instrument, each
// event at the tick it has in the file of format 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "support/conversion_fixture.h"

namespace kelvano {
namespace {

using namespace testing;

std::string name_of(const std::vector<Event>& track) {
  for (const Event& e : track)
    if (e.bytes[0] == 0xFF && e.bytes[1] == 0x03) return std::string(e.bytes.begin() + 2, e.bytes.end());
  return "";
}

// Tracker channels 0, 1, 2 and 4 map to MIDI channels 1, 1, 1 and 2; rows are 30 ticks.
itbuild::ModuleSpec three_instruments() {
  itbuild::ModuleSpec tune;
  tune.orders = {0};
  tune.instrument_count = 3;
  tune.flags = 0x000D;  // plays instruments
  tune.instrument_names = {"Piano", "Bass\x01", "Snare"};
  tune.highlight_major = 12;
  tune.message = "line one\rline two";
  tune.patterns = {itbuild::pattern_of(5, {{0, {.channel = 0, .note = 60, .instrument = 1, .volume = 32}},
                                           {0, {.channel = 4, .note = 48}},  // no instrument yet
                                           {1, {.channel = 1, .note = 48, .instrument = 2}},
                                           // Instrument 1's C-5 makes way for instrument 2's.
                                           {2, {.channel = 0, .note = 60, .instrument = 2}},
                                           {3, {.channel = 8, .command = 22, .value = 64}},  // V40
                                           {4, {.channel = 2, .note = 40, .instrument = 3}}})};
  return tune;
}

Settings format_1() {
  Settings settings;
  settings.midi.format_1 = true;
  return settings;
}

TEST(FormatOne, ATrackPerInstrumentNamedAfterIt) {
  const Converted file = convert(three_instruments(), format_1());
  ASSERT_EQ(std::vector<uint8_t>(file.bytes.begin(), file.bytes.begin() + 14),
            (std::vector<uint8_t>{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 4, 0, 120}));
  const auto tracks = tracks_of(file.bytes);
  ASSERT_EQ(tracks.size(), 4u);
  EXPECT_EQ(name_of(tracks[0]), "kelvano test");
  EXPECT_EQ(name_of(tracks[1]), "1: Piano");
  EXPECT_EQ(name_of(tracks[2]), "2: Bass?");
  EXPECT_EQ(name_of(tracks[3]), "3: Snare");
  // The song's texts, its metre (12 rows of speed 6: 3/4) and its tempo open the first track.
  const std::vector<Event> opening(tracks[0].begin(), tracks[0].begin() + 6);
  const std::vector<Event> expected = {{0, {0xFF, 0x03, 'k', 'e', 'l', 'v', 'a', 'n', 'o', ' ', 't', 'e', 's', 't'}},
                                       {0, {0xFF, 0x02}},
                                       {0, {0xFF, 0x01, 'l', 'i', 'n', 'e', ' ', 'o', 'n', 'e', '\n'}},
                                       {0, {0xFF, 0x01, 'l', 'i', 'n', 'e', ' ', 't', 'w', 'o', '\n'}},
                                       {0, {0xFF, 0x58, 3, 2, 24, 8}},
                                       tempo(0, 480000)};
  EXPECT_EQ(opening[0], expected[0]);
  EXPECT_EQ(std::vector<uint8_t>(opening[1].bytes.begin(), opening[1].bytes.begin() + 2), expected[1].bytes);
  EXPECT_EQ(std::vector<Event>(opening.begin() + 2, opening.end()),
            std::vector<Event>(expected.begin() + 2, expected.end()))
      << describe(opening);
  for (size_t t = 1; t < tracks.size(); ++t)
    for (const Event& e : tracks[t]) EXPECT_FALSE(e.bytes[0] == 0xFF && e.bytes[1] == 0x51) << "a tempo in track " << t;
}

TEST(FormatOne, NotesGoToTheirInstrumentsTracksAndANoteOffEndsBeforeAnotherTracksNoteOfItsKey) {
  const auto tracks = tracks_of(convert(three_instruments(), format_1()).bytes);
  ASSERT_EQ(tracks.size(), 4u);
  // Before any note a tracker channel's note-off is of key 0: no instrument's.
  EXPECT_EQ(notes_of(tracks[0]), (std::vector<Event>{off(0, 0, 0), off(0, 1, 0), on(0, 1, 48), off(30, 0, 0),
                                                     off(120, 0, 0), off(150, 1, 48)}))
      << describe(notes_of(tracks[0]));
  // Instrument 1's C-5 makes way for instrument 2's at tick 60: its end a tick before, in its own track.
  EXPECT_EQ(notes_of(tracks[1]), (std::vector<Event>{on(0, 0, 60), off(59, 0, 60)})) << describe(notes_of(tracks[1]));
  EXPECT_EQ(notes_of(tracks[2]), (std::vector<Event>{on(30, 0, 48), on(60, 0, 60), off(150, 0, 60), off(150, 0, 48)}))
      << describe(notes_of(tracks[2]));
  EXPECT_EQ(notes_of(tracks[3]), (std::vector<Event>{on(120, 0, 40), off(150, 0, 40)}))
      << describe(notes_of(tracks[3]));
}

// A track silent for longer than a delta reaches bridges it with the tempo in
// force then, though the tempo changed after its last event: within the song
// and before its end.
TEST(FormatOne, AGapLongerThanADeltaIsBridgedInEveryTrackByTheTempoInForce) {
  itbuild::ModuleSpec tune;
  tune.initial_speed = 255;  // 1275 ticks a row
  tune.orders = {0, 1, 1, 1, 1, 2, 1, 1, 1, 1};
  tune.instrument_count = 1;
  tune.flags = 0x000D;  // plays instruments
  const itbuild::CellSpec note = {.channel = 0, .note = 60, .instrument = 1}, note_off = {.channel = 0, .note = 255};
  tune.patterns = {itbuild::pattern_of(3, {{0, note}, {1, note_off}, {2, {.channel = 1, .command = 20, .value = 0x90}}}),
                   itbuild::pattern_of(60000), itbuild::pattern_of(2, {{0, note}, {1, note_off}})};
  const auto tracks = tracks_of(convert(tune, format_1()).bytes);
  ASSERT_EQ(tracks.size(), 2u);
  const uint64_t second_note = (3 + 4 * 60000) * 1275;
  size_t before = 0, after = 0;
  for (const Event& e : tracks[1]) {
    if (e.bytes[0] != 0xFF || e.bytes[1] != 0x51) continue;
    EXPECT_EQ(e, tempo(e.time, 60000000 / 0x90));
    ++(e.time < second_note ? before : after);
  }
  EXPECT_GT(before, 0u);
  EXPECT_GT(after, 0u);
}

// The channel messages of a track up to its first note-on, at that note's tick.
std::vector<Event> set_up_of(const std::vector<Event>& track) {
  std::vector<Event> kept;
  for (const Event& e : track) {
    if (e.bytes[0] == 0xFF) continue;
    if (!kept.empty() && kept.back().time != e.time) kept.clear();
    kept.push_back(e);
    if ((e.bytes[0] & 0xF0) == 0x90) return kept;
  }
  return {};
}

TEST(FormatOne, EachTrackHoldsWhatItsNotesPlayWith) {
  Settings settings = format_1();
  // Instruments 1 and 2 share MIDI channel 3, with programs 5 and 6 (bank 2).
  settings.instruments.entries[1] = {true, 2, 5, -1, 0, false};
  settings.instruments.entries[2] = {true, 2, 6, -1, 0, false, 2};
  settings.instruments.any = true;
  const auto tracks = tracks_of(convert(three_instruments(), settings).bytes);
  ASSERT_EQ(tracks.size(), 4u);
  // The first track's set-up gave the channel instrument 1's program; its
  // track is given that, and the channel's pan (each note's own cell sets its volume).
  EXPECT_EQ(set_up_of(tracks[1]), (std::vector<Event>{{0, {0xC2, 5}}, {0, {0xB2, 10, 63}}, on(0, 2, 60)}))
      << describe(set_up_of(tracks[1]));
  // Instrument 2's own cell changes the program; its track gets the rest.
  EXPECT_EQ(set_up_of(tracks[2]),
            (std::vector<Event>{{30, {0xB2, 0, 2}}, {30, {0xC2, 6}}, {30, {0xB2, 10, 63}}, on(30, 2, 48)}))
      << describe(set_up_of(tracks[2]));
  // Instrument 3 is not listed: no program is in force on its channel.
  EXPECT_EQ(set_up_of(tracks[3]), (std::vector<Event>{{120, {0xB0, 10, 63}}, on(120, 0, 40)}))
      << describe(set_up_of(tracks[3]));
}

TEST(FormatOne, GlobalVolumesGoToTheInstrumentOfEachChannelsLastNote) {
  const auto tracks = tracks_of(convert(three_instruments(), format_1()).bytes);
  ASSERT_EQ(tracks.size(), 4u);
  std::map<int, size_t> track_of_channel;
  for (size_t t = 0; t < tracks.size(); ++t)
    for (const Event& e : tracks[t])
      if (e.time == 90 && (e.bytes[0] & 0xF0) == 0xB0 && e.bytes[1] == 7) track_of_channel[e.bytes[0] & 0x0F] = t;
  ASSERT_EQ(track_of_channel.size(), 16u);
  EXPECT_EQ(track_of_channel[0], 2u);  // instrument 2 played last on MIDI channel 1
  for (int channel = 1; channel < 16; ++channel) EXPECT_EQ(track_of_channel[channel], 0u) << channel;
}

TEST(FormatOne, MergedByTickTheTracksHoldTheEventsOfFormatZeroAndEachTracksSetUp) {
  struct Case {
    const char* name;
    void (*adjust)(Settings&);
  };
  const Case cases[] = {
      {"default", [](Settings&) {}},
      {"every switch", [](Settings& s) {
         s.sound = {true, true, true, true, true, true};
         s.instruments.entries[1] = {true, 3, 5, -1, 0, false};
         s.instruments.entries[2] = {true, 3, 6, -1, 12, false};
         s.instruments.any = true;
       }},
  };
  for (const Case& c : cases) {
    Settings zero;
    c.adjust(zero);
    Settings one = zero;
    one.midi.format_1 = true;
    EXPECT_EQ(tracks_differ(convert(three_instruments(), one).bytes, convert(three_instruments(), zero).bytes), "")
        << c.name;
  }
}

struct Metre {
  uint8_t rows;
  uint8_t speed;
  int numerator;  // 0: none fits
  int power;
};

TEST(FormatOne, TheMetreIsTheHighlightsMeasureInTheSmallestNoteThatFits) {
  const Metre metres[] = {{16, 6, 4, 2}, {0, 6, 4, 2},  {12, 6, 3, 2},  {5, 6, 5, 4},  {6, 4, 1, 2},
                          {7, 3, 0, 0},  {3, 2, 1, 4},  {255, 8, 85, 2}, {200, 48, 0, 0}, {4, 0, 1, 2}};
  for (const Metre& m : metres) {
    itbuild::ModuleSpec tune = three_instruments();
    tune.highlight_major = m.rows;
    tune.initial_speed = m.speed;
    const auto tracks = tracks_of(convert(tune, format_1()).bytes);
    ASSERT_FALSE(tracks.empty());
    std::vector<std::vector<uint8_t>> signatures;
    for (const Event& e : tracks[0])
      if (e.bytes[0] == 0xFF && e.bytes[1] == 0x58) signatures.push_back(e.bytes);
    const std::vector<std::vector<uint8_t>> expected =
        m.numerator == 0 ? std::vector<std::vector<uint8_t>>{}
                         : std::vector<std::vector<uint8_t>>{{0xFF, 0x58, static_cast<uint8_t>(m.numerator),
                                                              static_cast<uint8_t>(m.power), 24, 8}};
    EXPECT_EQ(signatures, expected) << int(m.rows) << " rows at speed " << int(m.speed);
  }
}

TEST(FormatOne, ATrackIsNamedByWhatItPlaysNeverByACredit) {
  itbuild::ModuleSpec tune = three_instruments();
  tune.instrument_names = {"by Nemo", "----", "kelvano test"};
  tune.sample_names = {"", "Slap Bass"};
  tune.sample_count = 2;
  tune.note_maps = {itbuild::note_map_of(2), itbuild::note_map_of(1)};
  Settings settings = format_1();
  settings.instruments.entries[3] = {true, 9, 0, 38, 0, false};
  settings.instruments.any = true;
  const auto tracks = tracks_of(convert(tune, settings).bytes);
  ASSERT_EQ(tracks.size(), 4u);
  EXPECT_EQ(name_of(tracks[1]), "1: Slap Bass");  // its sample's name
  EXPECT_EQ(name_of(tracks[2]), "2: Acoustic Grand Piano");  // its sample has none: its program's
  EXPECT_EQ(name_of(tracks[3]), "3: Standard Drum Kit");  // the title is no name
}

TEST(FormatOne, AModuleOfSamplesAloneGetsATrackPerSample) {
  itbuild::ModuleSpec tune;
  tune.orders = {0};
  tune.sample_count = 2;
  tune.sample_names = {"kick.wav", "hat"};
  tune.patterns = {itbuild::pattern_of(2, {{0, {.channel = 0, .note = 60, .instrument = 2}},
                                           {1, {.channel = 1, .note = 62, .instrument = 1}}})};
  const auto tracks = tracks_of(convert(tune, format_1()).bytes);
  ASSERT_EQ(tracks.size(), 3u);
  EXPECT_EQ(name_of(tracks[1]), "1: kick.wav");
  EXPECT_EQ(name_of(tracks[2]), "2: hat");
  EXPECT_EQ(notes_of(tracks[2]).front(), on(0, 0, 60));
}

}  // namespace
}  // namespace kelvano
