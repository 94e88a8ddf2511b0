// [midi] repeats=drop: no event that changes nothing, in a file of one track
// and in each track of a file of tracks.
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <map>

#include "support/conversion_fixture.h"

namespace kelvano {
namespace {

using namespace testing;

// A tempo that repeats the one in force, two tempos at one tick, a global
// volume that writes controller 7 on every channel (most of them silent),
// and the set-up's four pans a MIDI channel.
itbuild::ModuleSpec repeating_tune() {
  itbuild::ModuleSpec tune;
  tune.orders = {0};
  tune.instrument_count = 2;
  tune.flags = 0x000D;
  tune.instrument_names = {"Lead", "Bass"};
  tune.patterns = {itbuild::pattern_of(6, {{0, {.channel = 0, .note = 60, .instrument = 1, .command = 20, .value = 125}},
                                           {1, {.channel = 1, .note = 48, .instrument = 2, .command = 20, .value = 0x80}},
                                           {1, {.channel = 2, .command = 20, .value = 0x90}},
                                           {2, {.channel = 8, .command = 22, .value = 64}},
                                           {3, {.channel = 8, .command = 22, .value = 64}},
                                           {4, {.channel = 0, .note = 62, .volume = 32}},
                                           {5, {.channel = 0, .note = 64, .volume = 32}}})};
  return tune;
}

// What in a track changes nothing: "" where nothing does.
std::string first_repeat(const std::vector<Event>& track, const std::bitset<16>& note_channels) {
  std::map<int, int> in_force;  // channel * 256 + controller (256 + ...: program) to its value
  uint64_t tempo_at = UINT64_MAX;
  std::vector<uint8_t> tempo;
  for (const Event& e : track) {
    if (e.bytes[0] == 0xFF && e.bytes[1] == 0x51) {
      if (e.time == tempo_at) return "two tempos at " + std::to_string(e.time);
      if (e.bytes == tempo) return "a tempo in force again at " + std::to_string(e.time);
      tempo_at = e.time;
      tempo = e.bytes;
      continue;
    }
    const int kind = e.bytes[0] & 0xF0;
    if (kind != 0xB0 && kind != 0xC0) continue;
    const int channel = e.bytes[0] & 0x0F;
    if (!note_channels.test(static_cast<size_t>(channel)))
      return "a message for silent channel " + std::to_string(channel) + " at " + std::to_string(e.time);
    const int slot = channel * 512 + (kind == 0xC0 ? 256 : e.bytes[1]);
    const int value = kind == 0xC0 ? e.bytes[1] : e.bytes[2];
    const auto found = in_force.find(slot);
    if (found != in_force.end() && found->second == value) return "a repeat at " + std::to_string(e.time);
    in_force[slot] = value;
  }
  return "";
}

// Each as one track and as tracks, with its cells converted plain and with a
// switch that converts them in full.
TEST(Repeats, DroppedTheyLeaveEveryNoteAndEveryChange) {
  for (const auto& [tracks, merge] : {std::pair{false, false}, {false, true}, {true, false}, {true, true}}) {
    SCOPED_TRACE(std::string(tracks ? "tracks" : "one track") + (merge ? ", overlaps=merge" : ""));
    Settings keep;
    keep.midi.format_1 = tracks;
    keep.sound.overlaps_merge = merge;
    Settings drop = keep;
    drop.midi.repeats_drop = true;
    const auto kept = tracks_of(convert(repeating_tune(), keep).bytes);
    const auto dropped = tracks_of(convert(repeating_tune(), drop).bytes);
    ASSERT_EQ(kept.size(), dropped.size());
    std::bitset<16> note_channels;
    for (const auto& track : kept)
      for (const Event& e : notes_of(track)) note_channels.set(e.bytes[0] & 0x0F);
    std::string repeats_kept;
    for (size_t t = 0; t < kept.size(); ++t) {
      EXPECT_EQ(notes_of(dropped[t]), notes_of(kept[t])) << "track " << t;
      EXPECT_EQ(first_repeat(dropped[t], note_channels), "") << (tracks ? "tracks" : "one track") << ", track " << t;
      repeats_kept += first_repeat(kept[t], note_channels);
    }
    EXPECT_NE(repeats_kept, "") << "the tune repeats nothing";
    // The last of two tempos at one tick is the one kept.
    std::vector<Event> tempos;
    for (const Event& e : dropped[0])
      if (e.bytes[0] == 0xFF && e.bytes[1] == 0x51) tempos.push_back(e);
    EXPECT_EQ(tempos, (std::vector<Event>{tempo(0, 480000), tempo(30, 60000000 / 0x90)})) << describe(tempos);
  }
}

// A gap longer than the largest delta, bridged by the tempo in force: the
// bridges are no repeats, and the note after the gap stands at its time.
TEST(Repeats, DroppedAfterAGapLongerThanADeltaTheNoteStandsAtItsTime) {
  itbuild::ModuleSpec tune;
  tune.initial_speed = 255;  // 1275 ticks a row
  tune.orders = {0, 0, 0, 0, 1};
  tune.patterns = {itbuild::pattern_of(60000), itbuild::pattern_of(1, {{0, {.channel = 0, .note = 60}}})};
  for (const bool tracks : {false, true}) {
    Settings keep;
    keep.midi.format_1 = tracks;
    Settings drop = keep;
    drop.midi.repeats_drop = true;
    const auto kept = tracks_of(convert(tune, keep).bytes);
    const auto dropped = tracks_of(convert(tune, drop).bytes);
    ASSERT_EQ(dropped.size(), kept.size());
    const std::vector<Event> notes = notes_of(dropped.back());
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.front().time, uint64_t{4} * 60000 * 1275) << tracks;
    EXPECT_EQ(notes, notes_of(kept.back())) << tracks;
    EXPECT_NE(std::find(dropped[0].begin(), dropped[0].end(), tempo(MAX_DELTA, 480000)), dropped[0].end()) << tracks;
  }
}

}  // namespace
}  // namespace kelvano
