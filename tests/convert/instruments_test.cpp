#include <gtest/gtest.h>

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

struct Converted {
  std::vector<uint8_t> bytes;
  std::vector<Event> events;  // after the track start's meta events
};

Converted convert(const itbuild::ModuleSpec& tune, const ChannelMap& map, const InstrumentMap* instruments) {
  ModuleData module = module_from_bytes(itbuild::build_module(tune));
  ModuleInfo info;
  read_module_header(module, info);
  TrackWriter track;
  Settings settings;
  settings.channels = map;
  if (instruments != nullptr) settings.instruments = *instruments;
  write_song(module, info, settings, {}, track, Reporter{});
  Converted out{written(track.sink), {}};
  for (const Event& e : events_of(out.bytes, PROLOGUE_SIZE))
    if (e.bytes[0] != 0xFF || e.bytes[1] == 0x2F) out.events.push_back(e);
  return out;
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

}  // namespace
}  // namespace kelvano
