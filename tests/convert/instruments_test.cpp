#include <gtest/gtest.h>

#include <sstream>

#include "support/conversion_fixture.h"

namespace kelvano {
namespace {

using namespace testing;

Event program(uint64_t time, int channel, int number) {
  return {time, {static_cast<uint8_t>(0xC0 + channel), static_cast<uint8_t>(number)}};
}

InstrumentEntry listed(int midi_channel, int program_number, int key = -1) {
  return {true, static_cast<uint8_t>(midi_channel - 1), static_cast<uint8_t>(program_number - 1), key};
}

// Tracker channels 0 and 1 both map to MIDI channel 1; instrument 1 is a drum
// on channel 10, instruments 3 and 4 share channel 3 with two programs.
itbuild::ModuleSpec routed_tune() {
  itbuild::ModuleSpec tune;
  tune.orders = {0};
  tune.instrument_count = 4;
  tune.patterns = {itbuild::pattern_of(4, {{0, {.channel = 0, .note = 60, .instrument = 1}},
                                           {0, {.channel = 1, .note = 50, .instrument = 2}},
                                           {1, {.channel = 0, .note = 62, .volume = 32}},
                                           {2, {.channel = 0, .instrument = 3, .volume = 64}},
                                           {3, {.channel = 0, .note = 64}},
                                           {3, {.channel = 1, .note = 70, .instrument = 4}}})};
  return tune;
}

TEST(Instruments, EventsFollowTheChannelsInstrumentAndNoteOffsTheirNoteOn) {
  ChannelMap all_on_one{};
  InstrumentMap instruments;
  instruments.entries[1] = listed(10, 1, 36);
  instruments.entries[3] = listed(3, 34);
  instruments.entries[4] = listed(3, 50);
  instruments.any = true;
  const std::vector<Event> events = convert(routed_tune(), all_on_one, &instruments).events;
  std::vector<Event> expected;
  for (int ch = 0; ch < 64; ++ch) expected.push_back(cc(0, 0, 10, 63));
  // Channels that only instruments use: centre pan and full channel volume;
  // then the programs, the lowest-numbered instrument's on a shared channel.
  for (const Event& e : {cc(0, 2, 10, 63), cc(0, 9, 10, 63), program(0, 2, 33), program(0, 9, 0),
                         // Before its first note, a channel's note-off stands on the new note's channel.
                         // (A cell without a volume takes its channel's, 64.)
                         off(0, 9, 0), on(0, 9, 36), cc(0, 9, 7, 126), off(0, 0, 0), on(0, 0, 50), cc(0, 0, 7, 126),
                         // The instrument is remembered; its key replaces the note's.
                         off(30, 9, 36), on(30, 9, 36), cc(30, 9, 7, 63),
                         // An instrument alone moves the channel's later events.
                         cc(60, 2, 7, 126),
                         off(90, 9, 36), on(90, 2, 64),
                         // Another program on the shared channel: after the note-off, before the note.
                         off(90, 0, 50), program(90, 2, 49), on(90, 2, 70),
                         off(120, 2, 64), off(120, 2, 70), Event{120, {0xFF, 0x2F}}})
    expected.push_back(e);
  EXPECT_EQ(events, expected) << describe(events);
}

TEST(Instruments, NothingListedWritesTheSameFileAsNoList) {
  const itbuild::ModuleSpec tune = routed_tune();
  const InstrumentMap empty;
  InstrumentMap unused;
  unused.entries[9] = listed(5, 20);  // names an instrument no cell plays: set-up only
  unused.any = true;
  const std::vector<uint8_t> plain = convert(tune, default_channel_map(), nullptr).bytes;
  EXPECT_EQ(convert(tune, default_channel_map(), &empty).bytes, plain);
  const std::vector<Event> with_unused = convert(tune, default_channel_map(), &unused).events;
  std::vector<Event> without = convert(tune, default_channel_map(), nullptr).events;
  without.insert(without.begin() + 64, program(0, 4, 19));
  EXPECT_EQ(with_unused, without) << describe(with_unused);
}

// bank= lines: a bank select before each program change of their
// instruments, and bank 0 again for the others on the channel.
TEST(Instruments, BankLinesSelectTheirBankBeforeTheProgram) {
  itbuild::ModuleSpec tune;
  tune.orders = {0};
  tune.instrument_count = 2;
  tune.patterns = {itbuild::pattern_of(3, {{0, {.channel = 0, .note = 60, .instrument = 1}},
                                           {1, {.channel = 0, .note = 60, .instrument = 2}},
                                           {2, {.channel = 0, .note = 60, .instrument = 1}}})};
  Settings settings;
  std::ostringstream console, warnings;
  apply_instrument_section(settings.instruments,
                           config_from_text("kelvano.ini", "[instruments]\ninstrument=1,1,1\ninstrument=2,1,1\nbank=1,1\n"),
                           "", console, warnings);
  EXPECT_EQ(warnings.str(), "");
  std::vector<std::pair<int, int>> selects;  // (bank select value or -1 for a program change, its program)
  for (const Event& e : convert(tune, settings).events) {
    if (e.bytes[0] == 0xB0 && e.bytes[1] == 0) selects.push_back({e.bytes[2], -1});
    if (e.bytes[0] == 0xC0) selects.push_back({-1, e.bytes[1]});
  }
  EXPECT_EQ(selects, (std::vector<std::pair<int, int>>{{1, -1}, {-1, 0}, {0, -1}, {-1, 0}, {1, -1}, {-1, 0}}));
  // Without a bank= line no bank select is written.
  Settings plain;
  apply_instrument_section(plain.instruments, config_from_text("kelvano.ini", "[instruments]\ninstrument=1,1,1\n"), "",
                           console, warnings);
  for (const Event& e : convert(tune, plain).events) EXPECT_FALSE(e.bytes[0] == 0xB0 && e.bytes[1] == 0);
}

TEST(Transpose, MovesEveryNoteOfItsInstrumentWithinTheKeysAndNoteOffsFollow) {
  itbuild::ModuleSpec tune;
  tune.orders = {0};
  tune.instrument_count = 3;
  tune.patterns = {itbuild::pattern_of(4, {{0, {.channel = 0, .note = 60, .instrument = 1}},
                                           {0, {.channel = 1, .note = 10, .instrument = 2}},
                                           {1, {.channel = 0, .note = 115}},  // 122: an octave down
                                           {1, {.channel = 1, .note = 30, .instrument = 3}},
                                           {2, {.channel = 1, .note = 40, .instrument = 2}}})};
  Settings settings;
  settings.instruments.entries[1].transpose = 7;
  settings.instruments.entries[2].transpose = -15;  // 10 - 15 is below the keys: an octave up
  settings.instruments.entries[3] = listed(5, 1, 36);
  settings.instruments.entries[3].transpose = 5;  // a fixed key stays
  settings.instruments.any = true;
  settings.instruments.any_moved = true;
  const std::vector<Event> events = notes_and_bends(convert(tune, settings).events);
  // (Both tracker channels play on MIDI channel 1 by the default map.)
  const std::vector<Event> expected = {off(0, 0, 0),   on(0, 0, 67),  off(0, 0, 0),   on(0, 0, 7),
                                       off(30, 0, 67),  on(30, 0, 110), off(30, 0, 7),  on(30, 4, 36),
                                       off(60, 4, 36), on(60, 0, 25),  off(120, 0, 110), off(120, 0, 25)};
  EXPECT_EQ(events, expected) << describe(events);
}

TEST(Transpose, OfZeroOrEmptySoundWritesTheSameFile) {
  const itbuild::ModuleSpec tune = routed_tune();
  Settings moved_by_nothing;
  moved_by_nothing.instruments.entries[2].transpose = 0;
  EXPECT_EQ(convert(tune, moved_by_nothing).bytes, convert(tune, Settings{}).bytes);
}

// A slide's bend, then notes: with bends=return the next note starts at the
// reset bend, and later slides start from there; a note where the bend is
// there already gets none.
TEST(BendsReturn, ANoteAfterASlideStartsAtTheResetBend) {
  itbuild::ModuleSpec tune;
  tune.orders = {0};
  tune.patterns = {itbuild::pattern_of(4, {{0, {.channel = 0, .note = 60, .command = 6, .value = 0x10}},
                                           {1, {.channel = 0, .note = 62}},
                                           {2, {.channel = 0, .note = 64}},
                                           {3, {.channel = 1, .command = 5, .value = 0x08}}})};
  const std::vector<Event> staying = notes_and_bends(convert(tune, Settings{}).events);
  const std::vector<Event> expected_staying = {off(0, 0, 0),  on(0, 0, 60),  bend(0, 0, 79),  off(30, 0, 60),
                                               on(30, 0, 62), off(60, 0, 62), on(60, 0, 64), bend(90, 0, 71),
                                               off(120, 0, 64)};
  EXPECT_EQ(staying, expected_staying) << describe(staying);

  Settings returning;
  returning.sound.bends_return = true;
  const std::vector<Event> events = notes_and_bends(convert(tune, returning).events);
  const std::vector<Event> expected = {off(0, 0, 0),  on(0, 0, 60),   bend(0, 0, 79),  off(30, 0, 60),
                                       bend(30, 0, 63), on(30, 0, 62), off(60, 0, 62), on(60, 0, 64),
                                       bend(90, 0, 55), off(120, 0, 64)};
  EXPECT_EQ(events, expected) << describe(events);
}

}  // namespace
}  // namespace kelvano
