#include <gtest/gtest.h>

#include "song/effects.h"
#include "support/conversion_fixture.h"

namespace kelvano {
namespace {

using namespace testing;

struct CellFixture : ::testing::Test {
  ConversionFixture f;
  void cell(int midi, int tracker, uint64_t at, int note, int volume, int command = 0, int value = 0) {
    const Cell c{.note = static_cast<uint8_t>(note),
                 .volume = static_cast<uint8_t>(volume),
                 .effect = static_cast<uint8_t>(command),
                 .value = static_cast<uint8_t>(value),
                 .channel = static_cast<uint8_t>(tracker)};
    convert_cell(f.conversion, c, midi, at);
  }
};

TEST_F(CellFixture, NoteStopsThePreviousOneAndStartsAtFullVelocity) {
  cell(1, 5, 120, 60, 64);
  cell(1, 5, 150, 62, 64);
  // The first volume on a MIDI channel is always sent.
  EXPECT_EQ(f.events(), (std::vector<Event>{off(120, 1, 0), on(120, 1, 60), cc(120, 1, 7, 0), off(150, 1, 60),
                                            on(150, 1, 62)}))
      << describe(f.events());
}

TEST_F(CellFixture, NoteOffCellIgnoresItsCommandAndKeepsTheLastVolume) {
  f.conversion.mix.global_volume_term = 127;
  f.conversion.mix.channel_volume_term[0] = 127;
  cell(0, 0, 0, 60, 32);
  cell(0, 0, 30, NOTE_OFF, 64, 24, 0x80);
  cell(0, 0, 60, NO_NOTE, 32);  // 32 is still the last volume: nothing
  EXPECT_EQ(f.events(), (std::vector<Event>{off(0, 0, 0), on(0, 0, 60), cc(0, 0, 7, 63), off(30, 0, 60),
                                            cc(30, 0, 7, 126)}))
      << describe(f.events());
}

TEST_F(CellFixture, LastVolumeIsKeptPerMidiChannel) {
  f.conversion.mix.global_volume_term = 127;
  f.conversion.mix.channel_volume_term.fill(127);
  cell(0, 0, 0, NO_NOTE, 32);
  cell(1, 4, 0, NO_NOTE, 32);
  cell(1, 4, 30, NO_NOTE, 32);
  EXPECT_EQ(f.events(), (std::vector<Event>{cc(0, 0, 7, 63), cc(0, 1, 7, 63)})) << describe(f.events());
}

TEST_F(CellFixture, VolumeColumnPansAndEffects) {
  cell(2, 8, 0, NO_NOTE, 128);
  cell(2, 8, 10, NO_NOTE, 128);  // pans are sent every time
  cell(2, 8, 20, NO_NOTE, 192);
  cell(2, 8, 30, NO_NOTE, 160);
  cell(2, 8, 40, NO_NOTE, 100);  // volume-column effects: nothing, and not a last volume
  cell(2, 8, 50, NO_NOTE, 230);
  cell(2, 8, 60, NO_NOTE, 0);
  EXPECT_EQ(f.events(), (std::vector<Event>{cc(0, 2, 10, 0), cc(10, 2, 10, 0), cc(20, 2, 10, 127), cc(30, 2, 10, 63),
                                            cc(60, 2, 7, 0)}))
      << describe(f.events());
  EXPECT_EQ(f.conversion.mix.last_volume[2], 0);
}

TEST_F(CellFixture, NoteFadeValuesStartNoNote) {
  cell(0, 1, 0, 60, 200);
  cell(0, 1, 30, 120, 200);
  cell(0, 1, 60, 253, 200);
  EXPECT_EQ(f.events(), (std::vector<Event>{off(0, 0, 0), on(0, 0, 60), off(30, 0, 60), off(60, 0, 60)}))
      << describe(f.events());
  EXPECT_EQ(f.conversion.notes.last_key[1], 60);
}

TEST_F(CellFixture, DispatchUsesTheTrackerChannelsMidiChannel) {
  dispatch_cell(f.conversion, Cell{.note = 60, .volume = 200, .channel = 5, .row = 4}, 1120);
  EXPECT_EQ(f.events(), (std::vector<Event>{off(1120, 1, 0), on(1120, 1, 60)})) << describe(f.events());
}

// The note-off names the key that the same tracker channel started last, also
// where tracker channels share a MIDI channel; before any, key 0.
TEST_F(CellFixture, NoteOffsNameTheTrackerChannelsLastKey) {
  stop_note(f.conversion, 9, 4, 0);
  EventBatch batch = begin_batch(f.track, 0, 2);
  start_note(f.conversion, 0, 0, batch, 60);
  start_note(f.conversion, 1, 0, batch, 64);
  end_batch(batch);
  stop_note(f.conversion, 0, 0, 30);
  EXPECT_EQ(f.events(), (std::vector<Event>{off(0, 4, 0), on(0, 0, 60), on(0, 0, 64), off(30, 0, 60)}));
  EXPECT_FALSE(f.conversion.notes.sounding[0]);
  EXPECT_TRUE(f.conversion.notes.sounding[1]);
}

// The longest batch a cell writes (a note-off, a program change, a note-on, a
// volume and V's sixteen volumes) must fit the room made for it, even when
// that room ends where the buffer does.
TEST_F(CellFixture, TheLongestBatchStaysInsideItsRoom) {
  InstrumentMap instruments;
  instruments.entries[1] = {true, 2, 40, -1};
  instruments.any = true;
  f.list_instruments(instruments);
  ByteSink& sink = f.track.sink;
  const size_t before = sink.used;
  // The buffer ends where a cell without a listed instrument's room would.
  sink.buffer.resize(sink.used + 4 * MAX_CELL_EVENTS);
  sink.buffer.shrink_to_fit();
  sink.capacity = sink.buffer.size();
  const Cell c{.note = 60, .instrument = 1, .volume = 32, .effect = EFFECT_GLOBAL_VOLUME, .value = 0x40};
  dispatch_cell(f.conversion, c, 0);
  EXPECT_EQ(sink.used - before, 4 + 3 + 4 + 4 + 16 * 4);
  EXPECT_LE(sink.used, sink.capacity);
}

}  // namespace
}  // namespace kelvano
