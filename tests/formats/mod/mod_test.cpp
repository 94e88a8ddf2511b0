// ProTracker modules into the song: header, samples, periods and effects.
#include <gtest/gtest.h>

#include <sstream>

#include "formats/formats.h"
#include "support/decoded_cells.h"
#include "modbuild.h"

namespace kelvano {
namespace {

using modbuild::ModCell;

// Only bytes reach the loader, so every test here also relies on the format being recognised from
// the tag in them.
Song load(const modbuild::ModTune& tune) { return load_song(module_from_bytes(modbuild::build_mod(tune))); }

using testing::cells_of;

TEST(ModLoader, HeaderSamplesAndOrders) {
  modbuild::ModTune tune;
  tune.title = "Amiga song";
  tune.orders = {1, 0, 1};
  tune.patterns = {{}, {}};
  // The loop is given in words of two bytes: start 10 and length 20 become bytes 20 to 60.
  // Finetune counts eighths of a semitone around 8363 Hz, so -8 gives 8363 / 2^(1/12), or 7894,
  // and 7 gives 8363 * 2^(7/96), or 8797.
  tune.samples = {{"bass", std::vector<int8_t>(100, 3), 40, -8, 10, 20}, {"lead", std::vector<int8_t>(8, 1), 64, 7}};
  const Song song = load(tune);
  EXPECT_EQ(song.format, ModuleFormat::MOD);
  EXPECT_EQ(song.title, "Amiga song");
  EXPECT_EQ(song.initial_speed, 6);
  EXPECT_EQ(song.initial_tempo, 125);
  EXPECT_TRUE(song.samples_only);
  EXPECT_EQ(song.orders, (std::vector<uint8_t>{1, 0, 1}));
  EXPECT_EQ(song.pattern_count, 2);
  // The header has 31 sample slots and each one becomes a sample, used or not, so that instrument
  // numbers in the cells keep their meaning.
  ASSERT_EQ(song.samples.size(), 31u);
  EXPECT_EQ(song.samples[0].name, "bass");
  EXPECT_EQ(song.samples[0].length, 100u);
  EXPECT_EQ(song.samples[0].default_volume, 40);
  EXPECT_TRUE(song.samples[0].loops());
  EXPECT_EQ(song.samples[0].loop_begin, 20u);
  EXPECT_EQ(song.samples[0].loop_end, 60u);
  EXPECT_EQ(song.samples[0].c5_speed, 7894u);  // finetune -8: a semitone down
  EXPECT_FALSE(song.samples[1].loops());        // a loop of one word is none
  EXPECT_EQ(song.samples[1].c5_speed, 8797u);
  // Asking for 100 frames of an 8-byte sample gives its 8, each signed byte divided by 128.
  EXPECT_EQ(read_sample_frames(song, song.samples[1], 100), std::vector<float>(8, 1.0f / 128));
  EXPECT_TRUE(song.cut.missing.empty());
  std::ostringstream summary;
  print_module_summary(song, summary);
  EXPECT_TRUE(summary.str().starts_with("ProTracker module\n")) << summary.str();

  // The tag names the channels; patterns are 64 rows of them.
  const std::pair<const char*, int> tags[] = {{"M.K.", 4}, {"FLT8", 8}, {"6CHN", 6}, {"16CH", 16}, {"TDZ3", 3}};
  for (const auto& [tag, channels] : tags) {
    modbuild::ModTune wide;
    wide.tag = tag;
    wide.channels = channels;
    // The cell sits in the last channel of the last row, the place most sensitive to the channel
    // count: a count read wrongly from the tag would change the row length and move it or lose it.
    wide.patterns = {{{63, channels - 1, modbuild::period_of(60), 1}}};
    const std::vector<Cell> cells = cells_of(load(wide), 0);
    ASSERT_EQ(cells.size(), 1u) << tag;
    EXPECT_EQ(cells[0].channel, channels - 1) << tag;
    EXPECT_EQ(cells[0].row, 63) << tag;
  }
}

TEST(ModPatterns, PeriodsBecomeTheNotesLibopenmptNames) {
  // Halving a period raises the note by an octave: 856 is 48 and 428 is 60. Periods between two
  // notes go to the nearer one: 431 is close to 428 and stays 60, while 445 is closer to 453, the
  // note below, and becomes 59.
  const std::pair<uint16_t, int> periods[] = {{428, 60}, {856, 48}, {113, 83}, {1712, 36}, {57, 95}, {431, 60}, {445, 59}};
  for (const auto& [period, note] : periods) {
    modbuild::ModTune tune;
    tune.patterns = {{{0, 0, period, 1}}};
    const std::vector<Cell> cells = cells_of(load(tune), 0);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].note, note) << period;
    EXPECT_EQ(cells[0].note_given, 1);
    EXPECT_EQ(cells[0].instrument, 1);
  }
}

// Each effect in the song's vocabulary; Cxx is a volume, effects that change
// nothing (A00, F00, ED0) are none.
TEST(ModPatterns, EffectsBecomeTheVocabulary) {
  struct Case {
    uint8_t effect, param;
    int to, value;  // to -1: the volume column holds `value`
  };
  // Values are refitted where the vocabulary reads them differently. A slide down of 0xF3 is held
  // at 0xDF, since values from 0xE0 up mean fine slides there; the fine slide E13 becomes 0xF3 for
  // the same reason. When a volume slide names both directions, up wins: 0x23 becomes 0x20. Volume
  // 0x50 is 80 and is held at 64. Fxx sets the speed below 0x20 and the tempo from 0x20 on.
  const Case cases[] = {
      {0x0, 0x37, EFFECT_ARPEGGIO, 0x37},          {0x1, 0x05, EFFECT_PITCH_SLIDE_UP, 0x05},
      {0x2, 0xF3, EFFECT_PITCH_SLIDE_DOWN, 0xDF},  {0x3, 0x10, EFFECT_TONE_PORTAMENTO, 0x10},
      {0x4, 0x48, EFFECT_VIBRATO, 0x48},           {0x5, 0x30, EFFECT_PORTAMENTO_VOLUME_SLIDE, 0x30},
      {0x6, 0x04, EFFECT_VIBRATO_VOLUME_SLIDE, 0x04}, {0x8, 0x80, EFFECT_SET_PAN, 0x80},
      {0xA, 0x23, EFFECT_VOLUME_SLIDE, 0x20},      {0xA, 0x00, EFFECT_NONE, 0},
      {0xB, 0x04, EFFECT_POSITION_JUMP, 0x04},     {0xC, 0x50, -1, 64},
      {0xC, 0x20, -1, 32},                         {0xE, 0x13, EFFECT_PITCH_SLIDE_UP, 0xF3},
      {0xE, 0x24, EFFECT_PITCH_SLIDE_DOWN, 0xF4},  {0xE, 0x62, EFFECT_EXTENDED, 0xB2},
      {0xE, 0xA2, EFFECT_VOLUME_SLIDE, 0x2F},      {0xE, 0xB3, EFFECT_VOLUME_SLIDE, 0xF3},
      {0xE, 0xC2, EFFECT_EXTENDED, 0xC2},          {0xE, 0xD3, EFFECT_EXTENDED, 0xD3},
      {0xE, 0xD0, EFFECT_NONE, 0},                 {0xE, 0xE4, EFFECT_EXTENDED, 0xE4},
      {0xE, 0x01, EFFECT_NONE, 0},                 {0xF, 0x03, EFFECT_SET_SPEED, 0x03},
      {0xF, 0x20, EFFECT_TEMPO, 0x20},             {0xF, 0x00, EFFECT_NONE, 0},
  };
  for (const Case& c : cases) {
    modbuild::ModTune tune;
    // Period 0 means no note; instrument 1 gives the cell something to hold even where its effect
    // becomes none, so one cell is expected in every case.
    tune.patterns = {{{5, 2, 0, 1, c.effect, c.param}}};
    const std::vector<Cell> cells = cells_of(load(tune), 0);
    ASSERT_EQ(cells.size(), 1u);
    const Cell& cell = cells[0];
    const std::string what = std::to_string(c.effect) + "/" + std::to_string(c.param);
    if (c.to < 0) {
      EXPECT_TRUE(cell.has_volume) << what;
      EXPECT_EQ(cell.volume, c.value) << what;
      EXPECT_EQ(cell.effect, EFFECT_NONE) << what;
    } else {
      EXPECT_FALSE(cell.has_volume) << what;
      EXPECT_EQ(cell.effect, c.to) << what;
      EXPECT_EQ(cell.value, c.value) << what;
    }
  }
}

// A break's row is written in decimal; a four-channel Amiga module breaks to
// row 0 whatever it says, as libopenmpt plays it.
TEST(ModPatterns, BreakRows) {
  // 0x32 is read digit by digit as row 32, not as 50; the eight-channel module shows this, the
  // four-channel one the fixed row 0.
  for (const auto& [channels, row] : {std::pair{4, 0}, std::pair{8, 32}}) {
    modbuild::ModTune tune;
    tune.channels = channels;
    // The tag has to agree with the channel count, because it tells the loader how many cells make
    // a row.
    tune.tag = channels == 4 ? "M.K." : "8CHN";
    tune.patterns = {{{1, 0, 0, 0, 0xD, 0x32}}};
    const std::vector<Cell> cells = cells_of(load(tune), 0);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].effect, EFFECT_PATTERN_BREAK);
    EXPECT_EQ(cells[0].value, row) << channels;
  }
}

// A file cut short plays what it holds and says what it lacks.
TEST(ModLoader, ACutFileSaysWhatItLacks) {
  modbuild::ModTune tune;
  tune.orders = {0, 1};
  tune.patterns = {{{0, 0, 428, 1}}, {{0, 0, 428, 1}, {40, 1, 428, 1}}};
  tune.samples = {{"tone", std::vector<int8_t>(64, 40)}};
  std::vector<uint8_t> bytes = modbuild::build_mod(tune);
  // A row of four channels takes 4 * 4 = 16 bytes and a pattern 64 * 16 = 1024. Taking off the 64
  // sample bytes and pattern 1, then adding back 40 * 16, leaves rows 0 to 39 of it, so the cell
  // on row 40 is the first thing lost.
  bytes.resize(bytes.size() - 64 - 1024 + 40 * 16);  // the samples and the second half of pattern 1 gone
  const Song song = load_song(module_from_bytes(bytes));
  EXPECT_EQ(song.cut.missing, (std::vector<std::string>{"pattern 1", "the data of sample 1"}));
  EXPECT_EQ(song.cut.entries, 2);
  // Order 0 plays pattern 0, which is complete; order 1 plays the cut pattern, so it counts as an
  // entry but not as a whole one.
  EXPECT_EQ(song.cut.whole_entries, 1);
  EXPECT_EQ(cells_of(song, 1).size(), 1u);  // its first 40 rows
  EXPECT_TRUE(read_sample_frames(song, song.samples[0], 100).empty());
}

}  // namespace
}  // namespace kelvano
