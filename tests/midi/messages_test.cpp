/*
 * Checks the exact bytes of MIDI channel messages and their delta times. Callers pass absolute
 * song times, and the track turns them into deltas by remembering the time of its last event, so
 * calls on one track depend on those before them. The tests compare the sink's contents with
 * literal bytes, and several also check the track's own byte count.
 */
#include <gtest/gtest.h>

#include "midi/track_body.h"
#include "support/events.h"

namespace kelvano {
namespace {

using testing::events_of;

using testing::first_bytes;
using testing::last_bytes;

using Bytes = std::vector<uint8_t>;


TEST(VarLen, EncodesTheLow28Bits) {
  struct Case {
    uint32_t ticks;
    Bytes bytes;
  };
  // Seven bits a byte, highest group first, with 0x80 set on all but the last: 12000 = 93 * 128 +
  // 96 gives 0xDD, 0x60. The last case loses its top four bits, leaving 5.
  const Case cases[] = {{0, {0x00}},
                        {30, {0x1E}},
                        {127, {0x7F}},
                        {128, {0x81, 0x00}},
                        {12000, {0xDD, 0x60}},
                        {16383, {0xFF, 0x7F}},
                        {16384, {0x81, 0x80, 0x00}},
                        {32767, {0x81, 0xFF, 0x7F}},
                        {2097152, {0x81, 0x80, 0x80, 0x00}},
                        {268435455, {0xFF, 0xFF, 0xFF, 0x7F}},
                        {0xF0000005u, {0x05}}};
  for (const Case& c : cases) {
    TrackWriter track;
    write_delta_time(track, c.ticks);
    EXPECT_EQ(written(track.sink), c.bytes) << c.ticks;
    EXPECT_EQ(track_bytes(track), c.bytes.size());
  }
}

TEST(Messages, BytesAndCounts) {
  TrackWriter track;
  note_on(track, 128, 0, 60, 127);
  EXPECT_EQ(written(track.sink), (Bytes{0x81, 0x00, 0x90, 0x3C, 0x7F}));
  EXPECT_EQ(track_bytes(track), 5u);

  track = TrackWriter{};
  // The low seven bits go first, so 64 comes out as 0x00, 0x40, which is 8192, the centre of the
  // bend range.
  pitch_bend(track, 0, 2, 64);
  pitch_bend(track, 0, 2, 0xFFFF);
  control_change(track, 0, 3, 10, 200);  // data bytes never reach 0x80
  // Key 130 is clamped to 127; masking to seven bits would give 2.
  note_on(track, 0, 1, 130, 127);
  EXPECT_EQ(written(track.sink), (Bytes{0, 0xE2, 0x00, 0x40, 0, 0xE2, 0x7F, 0x7F, 0, 0xB3, 10, 127, 0, 0x91, 127, 127}));
}

TEST(Messages, ControllerZeroWritesNothingAndTakesNoTime) {
  TrackWriter track;
  control_change(track, 500, 0, 0, 5);
  EXPECT_TRUE(written(track.sink).empty());
  EXPECT_EQ(track_bytes(track), 0u);
  // The delta is 30, counted from 0: the dropped change at 500 must not move the last event's
  // time.
  control_change(track, 30, 0, 7, 5);
  EXPECT_EQ(written(track.sink), (Bytes{30, 0xB0, 7, 5}));
}

TEST(Messages, NoteOffsNameTheirKey) {
  TrackWriter track;
  note_off(track, 0, 4, 60);
  note_off(track, 0, 15, 200);
  EXPECT_EQ(written(track.sink), (Bytes{0, 0x84, 60, 0, 0, 0x8F, 127, 0}));
}

TEST(Messages, DeltasFollowSongTime) {
  TrackWriter track;
  control_change(track, 30, 0, 7, 1);
  control_change(track, 30, 0, 7, 2);
  control_change(track, 150, 0, 7, 3);
  EXPECT_EQ(written(track.sink), (Bytes{30, 0xB0, 7, 1, 0, 0xB0, 7, 2, 120, 0xB0, 7, 3}));
}

// A gap beyond the largest quantity is bridged by repeats of the last tempo,
// so the event after it still stands at its own time.
TEST(Messages, GapsBeyondTheLargestDeltaKeepTheirTime) {
  TrackWriter track;
  write_tempo(track, 0, 125);  // 480000 microseconds a quarter
  // Two full deltas and a remainder of 5, so two repeats are due before the control change.
  const uint64_t due = 2 * uint64_t{MAX_DELTA} + 5;
  control_change(track, due, 0, 7, 4);
  const Bytes repeat = {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x51, 0x03, 0x07, 0x53, 0x00};
  Bytes expected = {0, 0xFF, 0x51, 0x03, 0x07, 0x53, 0x00};
  expected.insert(expected.end(), repeat.begin(), repeat.end());
  expected.insert(expected.end(), repeat.begin(), repeat.end());
  expected.insert(expected.end(), {5, 0xB0, 7, 4});
  EXPECT_EQ(written(track.sink), expected);
  EXPECT_EQ(track_bytes(track), expected.size());
  EXPECT_EQ(events_of(written(track.sink), 0).back().time, due);
}

// The sixteen control changes written at once are the bytes of sixteen written
// one by one: after no gap, a one-byte delta and a longer one.
TEST(Messages, ControlChangesOnAllChannelsAsOneByOne) {
  // Values run from 1 to 121, distinct and below 0x80, so a mixed-up channel shows in the bytes.
  uint8_t values[16];
  for (int ch = 0; ch < 16; ++ch) values[ch] = static_cast<uint8_t>(8 * ch + 1);
  for (uint64_t at : {uint64_t{0}, uint64_t{100}, uint64_t{300}, uint64_t{70000}}) {
    TrackWriter at_once, one_by_one;
    for (TrackWriter* track : {&at_once, &one_by_one}) control_change(*track, 0, 3, 1, 5);
    EventBatch batch = begin_batch(at_once, at, 16);
    batch_control_change_all(batch, 7, values);
    end_batch(batch);
    for (int ch = 0; ch < 16; ++ch) control_change(one_by_one, at, ch, 7, values[ch]);
    EXPECT_EQ(written(at_once.sink), written(one_by_one.sink)) << at;
    // Later deltas are counted from this time, so the batch must advance it as single writes do.
    EXPECT_EQ(at_once.last_event_time, at);
  }
}

}  // namespace
}  // namespace kelvano
