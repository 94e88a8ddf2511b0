// A sample recorded a fifth above C: with the section kelvano-instruments
// prints, the MIDI file plays every note a fifth up, and its rendering by
// fluidsynth sounds in the module's key as libopenmpt renders it; without the
// section it sounds a fifth down.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <set>

#include "itbuild.h"
#include "midi/midi.h"
#include "sound_measure.h"
#include "support/events.h"
#include "support/process.h"

namespace kelvano::testing {
namespace {

// This is also the sample's rate at key 60, so it must change together with the 100-frame period
// in tune_in_g().
constexpr uint32_t RATE = 39200;  // 100 frames a period of 392 Hz: G above middle C
constexpr int FIFTH = 7;
// White keys only, covering all seven of them, so a shift by a fifth shows in the set: 59 + 7 is
// 66, an F sharp the melody lacks.
const std::vector<int> MELODY = {60, 64, 67, 72, 69, 65, 62, 55, 57, 60, 64, 59};

itbuild::ModuleSpec tune_in_g() {
  itbuild::SampleSpec tone;
  tone.name = "tone";
  tone.c5_speed = RATE;
  // 3900 frames are 39 whole periods, so the loop joins without a click.
  tone.loop = {0, 3900};
  tone.sixteen_bit = true;
  for (int i = 0; i < 3900; ++i) {
    const double phase = 2 * std::numbers::pi * i / 100.0;
    // The three amplitudes add up to 19500, within the 16-bit range.
    tone.frames.push_back(static_cast<int>(12000 * std::sin(phase) + 5000 * std::sin(2 * phase) + 2500 * std::sin(3 * phase)));
  }
  itbuild::ModuleSpec tune;
  tune.samples = {tone};
  std::vector<std::pair<int, itbuild::CellSpec>> cells;
  for (size_t n = 0; n < MELODY.size(); ++n) {
    // A note starts every four rows and is released on the fourth, which makes 48 rows for the
    // twelve notes.
    cells.push_back({static_cast<int>(n) * 4, {.channel = 0, .note = MELODY[n], .instrument = 1, .volume = 64}});
    cells.push_back({static_cast<int>(n) * 4 + 3, {.channel = 0, .note = 255}});
  }
  tune.patterns = {itbuild::pattern_of(static_cast<uint16_t>(MELODY.size() * 4), cells)};
  tune.orders = {0, 0, 0};
  return tune;
}

// A note-on with velocity 0 is MIDI's other form of note-off, so it does not count. The set drops
// order and repeats.
std::set<int> keys_played(const std::vector<uint8_t>& midi) {
  std::set<int> keys;
  for (const Event& e : events_of(midi, PROLOGUE_SIZE))
    if ((e.bytes[0] & 0xF0) == 0x90 && e.bytes.size() == 3 && e.bytes[2] > 0) keys.insert(e.bytes[1]);
  return keys;
}

// SetUp() writes song.it, which both programs then read by its bare name from the temporary
// directory. Each conversion overwrites the config, MIDI and WAV files of the one before.
struct TunedSound : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    if (!std::filesystem::exists(FLUID_SOUNDFONT)) GTEST_SKIP() << "no " << FLUID_SOUNDFONT;
    ASSERT_TRUE(itbuild::write_file((dir / "song.it").string(), itbuild::build_module(tune_in_g())));
  }
  // The song converted with `config`, rendered; its keys on the side.
  sound::Figures converted(const std::string& config, std::set<int>& keys) {
    write_text(dir / "kelvano.ini", config);
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(run_program(dir.path, {KELVANO_BINARY, "song.it", "song.mid"}).status, 0);
    keys = keys_played(read_bytes(dir / "song.mid"));
    const RunResult render =
        run_program(dir.path, {"/usr/bin/fluidsynth", "-ni", "-F", "song.wav", "-r", "22050", FLUID_SOUNDFONT, "song.mid"});
    EXPECT_EQ(render.status, 0) << render.err;
    return sound::compare_renderings(sound::render_module(read_bytes(dir / "song.it")),
                                     sound::read_wav((dir / "song.wav").string()));
  }
};

TEST_F(TunedSound, ThePrintedSectionPlaysTheSampleInItsKey) {
  const RunResult printed = run_program(dir.path, {KELVANO_INSTRUMENTS_BINARY, "song.it"});
  ASSERT_EQ(printed.status, 0) << printed.err;
  EXPECT_NE(printed.out.find("(sounds as G-5 at C-5; its sound is nearest "), std::string::npos) << printed.out;
  EXPECT_NE(printed.out.find("\ntranspose=1,7\n"), std::string::npos) << printed.out;

  std::set<int> keys;
  // The tool's output goes in unchanged, so the test covers the text a user would paste.
  const sound::Figures tuned = converted("[channels]\n" + printed.out, keys);
  std::set<int> fifth_up;
  for (int note : MELODY) fifth_up.insert(note + FIFTH);
  EXPECT_EQ(keys, fifth_up);
  EXPECT_EQ(tuned.best_rotation, 0);
  EXPECT_FALSE(tuned.another_key);

  // The same song without the section is the control: it shows that the measure can tell a wrong
  // key.
  const sound::Figures plain = converted("[channels]\n", keys);
  EXPECT_EQ(keys, std::set<int>(MELODY.begin(), MELODY.end()));
  EXPECT_TRUE(plain.another_key);
  // Rotations wrap at 12 semitones, so 7 down is the same as 5 up.
  EXPECT_EQ(plain.best_rotation, 12 - FIFTH) << "a fifth down matches best a fourth up";
  EXPECT_GT(tuned.chroma, plain.chroma + 0.2);
}

}  // namespace
}  // namespace kelvano::testing
