// Scream Tracker 3 modules into the song: header, pans, samples, notes and commands.
#include <gtest/gtest.h>

#include <sstream>

#include "formats/formats.h"
#include "support/decoded_cells.h"
#include "s3mbuild.h"

namespace kelvano {
namespace {

using s3mbuild::S3mCell;

Song load(const s3mbuild::S3mTune& tune) { return load_song(module_from_bytes(s3mbuild::build_s3m(tune))); }

using testing::cells_of;

TEST(S3mLoader, HeaderPansAndSamples) {
  s3mbuild::S3mTune tune;
  tune.title = "Stage one";
  tune.speed = 4;
  tune.tempo = 150;
  tune.global_volume = 48;
  tune.orders = {0, 254, 1, 255, 1};
  tune.patterns = {{}, {}};
  tune.channel_settings = {0, 8, 1, 9};
  tune.pans = std::vector<uint8_t>{0x20 | 15, 0x00, 0x20 | 0};  // channel 1's says nothing
  tune.samples = {{"bass", {-128, 0, 127, 1}, 40, 22050, true}};
  const Song song = load(tune);
  EXPECT_EQ(song.format, ModuleFormat::S3M);
  EXPECT_EQ(song.title, "Stage one");
  EXPECT_EQ(song.initial_speed, 4);
  EXPECT_EQ(song.initial_tempo, 150);
  EXPECT_EQ(song.global_volume, 96);
  EXPECT_EQ(song.orders, (std::vector<uint8_t>{0, 254, 1, 255, 1, 255}));
  EXPECT_EQ(song.order_count, 3);
  EXPECT_EQ((std::vector<int>{song.channel_pans[0], song.channel_pans[1], song.channel_pans[2], song.channel_pans[3]}),
            (std::vector<int>{64, 51, 0, 51}));
  ASSERT_EQ(song.samples.size(), 1u);
  const SampleFacts& bass = song.samples[0];
  EXPECT_EQ(bass.name, "bass");
  EXPECT_EQ(bass.default_volume, 40);
  EXPECT_EQ(bass.c5_speed, 22050u);
  EXPECT_TRUE(bass.loops());
  // Stored unsigned, as the header says.
  EXPECT_EQ(read_sample_frames(song, bass, 10), (std::vector<float>{-1.0f, 0.0f, 127 / 128.0f, 1 / 128.0f}));
  std::ostringstream summary;
  print_module_summary(song, summary);
  EXPECT_TRUE(summary.str().starts_with("Scream Tracker 3 module\n")) << summary.str();
}

// Notes by octave (its C-4 is C-5), cuts, volumes, the commands in the
// vocabulary (V and X doubled, C's row in decimal), a channel named twice on
// a row as one cell, cells of unused channels left out, rows read to their
// 64th whatever the stored length says.
TEST(S3mPatterns, CellsInTheVocabulary) {
  s3mbuild::S3mTune tune;
  tune.channel_settings = {0, 8, 1, 9, 255, 2};
  tune.patterns = {{{.row = 0, .channel = 0, .note = 0x40, .instrument = 1, .volume = 70, .command = 22, .info = 0x30},
                    {.row = 0, .channel = 1, .note = 254, .command = 24, .info = 0x80},
                    {.row = 0, .channel = 4, .note = 0x40, .instrument = 1, .command = 1, .info = 2},
                    {.row = 1, .channel = 2, .note = 0x2B, .instrument = 2, .command = 3, .info = 0x21},
                    {.row = 1, .channel = 2, .note = 0x30, .volume = 10},
                    {.row = 63, .channel = 5, .note = 0x50, .instrument = 1, .command = 19, .info = 0xB2}}};
  tune.extra_length = -6;  // the last row lies past the length stored
  const std::vector<Cell> cells = cells_of(load(tune), 0);
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[0].note, 60);
  EXPECT_EQ(cells[0].volume, 64);
  EXPECT_EQ(cells[0].effect, EFFECT_GLOBAL_VOLUME);
  EXPECT_EQ(cells[0].value, 0x60);
  EXPECT_EQ(cells[1].note, NOTE_CUT);
  EXPECT_EQ(cells[1].note_given, 1);
  EXPECT_FALSE(cells[1].has_volume);
  EXPECT_EQ(cells[1].effect, EFFECT_SET_PAN);
  EXPECT_EQ(cells[1].value, 0xFF);
  EXPECT_EQ(cells[2].row, 1);
  EXPECT_EQ(cells[2].note, 48);       // the second naming's note and instrument,
  EXPECT_EQ(cells[2].instrument, 0);  // the first's command
  EXPECT_EQ(cells[2].volume, 10);
  EXPECT_EQ(cells[2].effect, EFFECT_PATTERN_BREAK);
  EXPECT_EQ(cells[2].value, 21);
  EXPECT_EQ(cells[3].row, 63);
  EXPECT_EQ(cells[3].channel, 5);
  EXPECT_EQ(cells[3].effect, EFFECT_EXTENDED);
  EXPECT_EQ(cells[3].value, 0xB2);
}

// A cell that names its channel and gives nothing is one byte, so a pattern
// can hold nearly as many cells as bytes (channel 0's would end its row).
TEST(S3mPatterns, CellsOfOneByteEach) {
  s3mbuild::S3mTune tune;
  tune.channel_settings = std::vector<uint8_t>(17, 0);
  std::vector<S3mCell> pattern;
  for (int row = 0; row < 64; ++row)
    for (int channel = 1; channel <= 16; ++channel) pattern.push_back({.row = row, .channel = channel});
  tune.patterns = {pattern};
  const std::vector<Cell> cells = cells_of(load(tune), 0);
  ASSERT_EQ(cells.size(), 64u * 16u);
  EXPECT_EQ(cells.back().row, 63);
  EXPECT_EQ(cells.back().channel, 16);
  EXPECT_EQ(cells.back().effect, EFFECT_NONE);
}

}  // namespace
}  // namespace kelvano
