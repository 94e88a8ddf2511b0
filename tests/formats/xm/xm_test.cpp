// FastTracker 2 modules into the song: header, instruments with their
// keymaps, delta-coded samples, notes, the volume column and effects.
#include <gtest/gtest.h>

#include <sstream>

#include "formats/formats.h"
#include "support/decoded_cells.h"
#include "xmbuild.h"

namespace kelvano {
namespace {

// The tune goes through real file bytes, and nothing tells the loader the format, so these tests
// cover its recognition too.
Song load(const xmbuild::XmTune& tune) { return load_song(module_from_bytes(xmbuild::build_xm(tune))); }

using testing::cells_of;

TEST(XmLoader, HeaderInstrumentsAndSamples) {
  xmbuild::XmTune tune;
  tune.title = "Techno";
  tune.speed = 3;
  tune.tempo = 140;
  tune.orders = {1, 0};
  tune.patterns = {{32, {}}, {16, {}}};
  // Both samples take steps too wide for their size: the kick's 100 to -100 is -200, and the
  // snare's -32768 to 32767 is 65535. Stored as deltas, they come back right only if the running
  // sum wraps at 8 or 16 bits.
  xmbuild::XmInstrument drums{"drums", {{"kick", {0, 100, -100, 50}}, {"snare", {0, 1000, -32768, 32767}, true, 40, 0, 12}}};
  drums.keymap[48] = 1;  // C-4 plays the snare
  drums.fadeout = 320;
  drums.volume_points = {{0, 64}, {8, 80}, {4, 0}};  // a level above 64 is 64; a tick that goes back ends it
  // Point numbers from 0, both naming points that are still there once the third is dropped.
  drums.volume_sustain = 1;
  drums.volume_loop = {0, 1};
  // The instrument without samples comes first, so that numbering by instrument and numbering by
  // sample cannot be mistaken for each other.
  tune.instruments = {{"empty", {}}, drums};
  const Song song = load(tune);
  EXPECT_EQ(song.format, ModuleFormat::XM);
  EXPECT_EQ(song.title, "Techno");
  EXPECT_EQ(song.initial_speed, 3);
  EXPECT_EQ(song.initial_tempo, 140);
  EXPECT_FALSE(song.samples_only);
  EXPECT_EQ(song.orders, (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(pattern_of(song, 0).rows, 32);
  EXPECT_EQ(pattern_of(song, 1).rows, 16);
  ASSERT_EQ(song.instruments.size(), 2u);
  const InstrumentFacts& instrument = song.instruments[1];
  EXPECT_EQ(instrument.name, "drums");
  // A thirty-second of the 320 stored.
  EXPECT_EQ(instrument.fadeout, 10);
  // These two stop the test on failure, since the lines below reach into the optional and index
  // its points.
  ASSERT_TRUE(instrument.volume_envelope.has_value());
  ASSERT_EQ(instrument.volume_envelope->points.size(), 2u);
  EXPECT_EQ(instrument.volume_envelope->points[1].tick, 8);
  EXPECT_EQ(instrument.volume_envelope->points[1].level, 64);
  EXPECT_EQ(instrument.volume_envelope->sustain_point, 1);
  EXPECT_EQ(instrument.volume_envelope->loop_first, 0);
  EXPECT_EQ(instrument.volume_envelope->loop_last, 1);
  EXPECT_FALSE(song.instruments[0].volume_envelope.has_value());
  // The keymap counts from 0 within its instrument, the song from 1 over all samples, with 0 for
  // none: entry 48 holding 1 becomes note 48 + 12 = 60 on sample 2. The other keys keep the
  // instrument's first sample, which is the song's sample 1.
  EXPECT_EQ(instrument.notes[60].sample, 2);  // XM's C-4 is C-5
  EXPECT_EQ(instrument.notes[61].sample, 1);
  EXPECT_EQ(song.instruments[0].notes[60].sample, 0);
  ASSERT_EQ(song.samples.size(), 2u);
  EXPECT_EQ(song.samples[0].c5_speed, 8363u);
  EXPECT_EQ(song.samples[1].c5_speed, 16726u);  // an octave up
  EXPECT_EQ(song.samples[1].default_volume, 40);
  // Ten frames are asked for and the four there are come back. Dividing by 128 or 32768 is exact
  // in a float, so plain equality holds.
  EXPECT_EQ(read_sample_frames(song, song.samples[0], 10), (std::vector<float>{0, 100 / 128.0f, -100 / 128.0f, 50 / 128.0f}));
  EXPECT_EQ(read_sample_frames(song, song.samples[1], 10),
            (std::vector<float>{0, 1000 / 32768.0f, -1.0f, 32767 / 32768.0f}));
  std::ostringstream summary;
  print_module_summary(song, summary);
  EXPECT_TRUE(summary.str().starts_with("FastTracker 2 module\n")) << summary.str();
}

// Notes (its C-4 is C-5, 97 a key off), the volume column on the
// vocabulary's ranges, effects by letter.
TEST(XmPatterns, CellsInTheVocabulary) {
  struct Case {
    xmbuild::XmCell cell;
    int note, volume, effect, value;  // volume -1: none
  };
  // The volume column and the volume effect share one number, told apart by range: 0x30 is 0x30 -
  // 0x10 = 32, 0x63 is 95 + 3 and 0x74 is 85 + 4 (slides down and up), and 0xCF is the rightmost
  // pan, 128 + 64. Effect 0xC fills the same field and leaves no effect behind. A break's 0x16 is
  // read as decimal digits, row 16; global volume doubles, 0x20 to 0x40.
  const Case cases[] = {
      {{.note = 49, .instrument = 1}, 60, -1, EFFECT_NONE, 0},
      {{.note = 97}, NOTE_OFF, -1, EFFECT_NONE, 0},
      {{.volume = 0x30}, NO_NOTE, 32, EFFECT_NONE, 0},
      {{.volume = 0x63}, NO_NOTE, 98, EFFECT_NONE, 0},
      {{.volume = 0x74}, NO_NOTE, 89, EFFECT_NONE, 0},
      {{.volume = 0xCF}, NO_NOTE, 192, EFFECT_NONE, 0},
      {{.volume = 0xF2}, NO_NOTE, 198, EFFECT_NONE, 0},  // a tone portamento of speed 32: the range's sixth
      {{.effect = 0xC, .param = 0x30}, NO_NOTE, 48, EFFECT_NONE, 0},
      {{.effect = 0xD, .param = 0x16}, NO_NOTE, -1, EFFECT_PATTERN_BREAK, 16},
      {{.effect = 0xF, .param = 0x7D}, NO_NOTE, -1, EFFECT_TEMPO, 0x7D},
      {{.effect = 0xE, .param = 0x62}, NO_NOTE, -1, EFFECT_EXTENDED, 0xB2},
      {{.effect = 16, .param = 0x20}, NO_NOTE, -1, EFFECT_GLOBAL_VOLUME, 0x40},
      {{.effect = 17, .param = 0x03}, NO_NOTE, -1, EFFECT_GLOBAL_VOLUME_SLIDE, 0x03},
      {{.effect = 25, .param = 0x40}, NO_NOTE, -1, EFFECT_PAN_SLIDE, 0x40},
      {{.effect = 33, .param = 0x13}, NO_NOTE, -1, EFFECT_PITCH_SLIDE_UP, 0xE3},
  };
  // Each case is loaded as a tune of its own, with its cell away from row 0 and channel 0, so a
  // lost position shows as well.
  for (const Case& c : cases) {
    xmbuild::XmTune tune;
    xmbuild::XmCell cell = c.cell;
    cell.row = 7;
    cell.channel = 2;
    tune.patterns = {{16, {cell}}};
    const std::vector<Cell> cells = cells_of(load(tune), 0);
    ASSERT_EQ(cells.size(), 1u);
    const Cell& got = cells[0];
    // Names the failing case by its raw input in decimal: a volume of 0x63 shows as 99.
    const std::string what = std::to_string(c.cell.note) + "/" + std::to_string(c.cell.volume) + "/" +
                             std::to_string(c.cell.effect) + "/" + std::to_string(c.cell.param);
    EXPECT_EQ(got.row, 7);
    EXPECT_EQ(got.channel, 2);
    EXPECT_EQ(got.note, c.note) << what;
    EXPECT_EQ(got.has_volume, c.volume >= 0) << what;
    // For -1 there is no number to compare; the check of has_volume above is the whole test.
    if (c.volume >= 0) {
      EXPECT_EQ(got.volume, c.volume) << what;
    }
    EXPECT_EQ(got.effect, c.effect) << what;
    EXPECT_EQ(got.value, c.value) << what;
  }
}

// Counts past what the file holds: what can be read converts, and the song says what is missing.
TEST(XmLoader, ACutFileSaysWhatItLacks) {
  xmbuild::XmTune tune;
  tune.orders = {0, 1};
  tune.patterns = {{4, {{.row = 0, .note = 49, .instrument = 1}}}, {4, {{.row = 0, .note = 50, .instrument = 1}}}};
  tune.instruments = {{"lead", {{"tone", std::vector<int16_t>(200, 5)}}}};
  std::vector<uint8_t> bytes = xmbuild::build_xm(tune);
  // The sample's 200 frames take a byte each and end the file, so the cut takes half of them and
  // leaves both patterns whole.
  bytes.resize(bytes.size() - 100);
  const Song song = load_song(module_from_bytes(bytes));
  EXPECT_EQ(song.cut.missing, (std::vector<std::string>{"the data of sample 1"}));
  // A sample cut short gives no frames at all, not the 100 still there.
  EXPECT_TRUE(read_sample_frames(song, song.samples[0], 1000).empty());
  EXPECT_EQ(cells_of(song, 1).size(), 1u);
}

}  // namespace
}  // namespace kelvano
