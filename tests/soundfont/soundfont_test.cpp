// The SoundFont of a module's own samples: whole, and each note at the module's pitch.
#include <gtest/gtest.h>

#include <cmath>

#include "formats/formats.h"
#include "itbuild.h"
#include "soundfont/soundfont.h"
#include "support/soundfont_check.h"

namespace kelvano {
namespace {

using testing::SoundFontSummary;
using testing::SoundFontZone;

// Two instruments: the first plays sample 1 below C-5 an octave up and
// sample 2 from C-5; the second plays sample 3, which holds no data.
itbuild::ModuleSpec two_instruments() {
  itbuild::ModuleSpec tune;
  tune.flags |= 0x04;
  tune.orders = {0};
  tune.patterns = {itbuild::pattern_of(4)};
  itbuild::SampleSpec low;
  low.name = "low";
  low.frames = std::vector<int>(100, 50);
  low.loop = {{10, 90}};
  itbuild::SampleSpec high;
  high.name = "high";
  high.frames = std::vector<int>(64, -3000);
  high.sixteen_bit = true;
  high.c5_speed = 100000;  // beyond the rates players take
  high.sustain_loop = {{0, 64}};
  itbuild::SampleSpec none;
  none.name = "none";
  tune.samples = {low, high, none};
  tune.instrument_count = 2;
  tune.instrument_names = {"lead", "silent"};
  tune.instrument_fadeouts = {128};
  tune.note_maps = {itbuild::note_map_of(2), itbuild::note_map_of(3)};
  for (int note = 0; note < 60; ++note) tune.note_maps[0][static_cast<size_t>(note)] = {static_cast<uint8_t>(note + 12), 1};
  return tune;
}

SoundFontSummary made(const itbuild::ModuleSpec& tune, const std::vector<int>& numbers, bool stop_at_once = false) {
  const Song song = load_song(module_from_bytes(itbuild::build_module(tune)));
  std::vector<SoundFontInstrument> instruments;
  for (const int number : numbers) instruments.push_back({number, stop_at_once});
  const std::vector<uint8_t> bytes = make_soundfont(song, instruments, "two instruments");
  SoundFontSummary summary;
  EXPECT_EQ(testing::soundfont_problem(bytes, &summary), "");
  return summary;
}

// Semitones from C-5 at which a key sounds through a zone, as a player plays it.
double sounds_at(const SoundFontZone& zone, const testing::SoundFontSample& sample, int key) {
  return 12 * std::log2(sample.rate / 8363.0) + (key - zone.root) + zone.coarse + zone.fine / 100.0;
}

TEST(SoundFont, PresetsZonesAndSamplesAsTheModulePlaysThem) {
  const SoundFontSummary sf = made(two_instruments(), {1, 2});
  EXPECT_EQ(sf.presets, (std::vector<std::pair<int, int>>{{0, 0}, {128, 0}, {0, 1}, {128, 1}}));
  ASSERT_EQ(sf.instruments.size(), 2u);
  EXPECT_TRUE(sf.instruments[1].empty());  // its sample holds no data
  const std::vector<SoundFontZone>& zones = sf.instruments[0];
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_EQ(zones[0].low, 0);
  EXPECT_EQ(zones[0].high, 59);
  EXPECT_EQ(zones[1].low, 60);
  EXPECT_EQ(zones[1].high, 119);
  ASSERT_EQ(sf.samples.size(), 2u);
  EXPECT_EQ(zones[0].modes, 1);  // a loop
  EXPECT_EQ(zones[1].modes, 3);  // a loop until the key is released
  EXPECT_EQ(sf.samples[0].loop_start - sf.samples[0].start, 10u);
  EXPECT_EQ(sf.samples[0].loop_end - sf.samples[0].start, 90u);
  EXPECT_EQ(sf.points[sf.samples[0].start], 50 * 256);  // 8-bit data as 16-bit
  EXPECT_EQ(sf.points[sf.samples[1].start], -3000);
  EXPECT_EQ(sf.samples[1].rate, 48000u);
  // Each key sounds where the module's note does: sample 1 an octave up, at
  // its rate; sample 2 at its own rate of 100000 Hz.
  for (const int key : {0, 30, 59})
    EXPECT_NEAR(sounds_at(zones[0], sf.samples[0], key), key + 12 - 60, 0.01) << key;
  for (const int key : {60, 72, 119})
    EXPECT_NEAR(sounds_at(zones[1], sf.samples[1], key), key - 60 + 12 * std::log2(100000 / 8363.0), 0.01) << key;
}

// The module's volume envelope as the SoundFont's (ticks at tempo 125 are
// 20 ms): a rise to its peak, a hold, a fall straight in dB to the level the
// key holds (or its loop ends at); let go, the fade or the envelope's fall to
// silence, the sooner, where no loop keeps it sounding.
TEST(SoundFont, VolumeEnvelopesAsTheSoundFontsOwn) {
  struct Case {
    const char* what;
    itbuild::EnvelopeSpec envelope;
    uint16_t fadeout;
    std::array<int, 5> generators;  // attack, hold, decay, sustain, release
    int attenuation;
  };
  const Case cases[] = {
      {"held at full for 10 ticks, then down to half, held there", {{{64, 0}, {64, 10}, {32, 20}}, 2}, 128,
       // hold 0.2 s; 6 dB in 0.2 s is 100 dB in 3.33 s; the fade of 1024 / 128 ticks, 0.16 s
       {-12000, -2786, 2084, 60, -3173}, 0},
      {"up to three quarters in 5 ticks, let go down to silence in 10", {{{0, 0}, {48, 5}, {48, 6}, {0, 16}}, 2}, 1,
       // rise 0.1 s, held a tick, its peak 2.5 dB down; let go, the fall of 0.2 s before the fade's 20 s
       {-3986, -6773, -12000, 0, -2786}, 25},
      {"down to silence, the key held or not", {{{64, 0}, {0, 10}}, -1}, 0,
       {-12000, -12000, 884, 1440, -12000}, 0},
      // No fade: the envelope's fall of 0.2 s alone ends a note let go.
      {"let go down to silence in 10, no fade", {{{64, 0}, {64, 1}, {0, 11}}, 1}, 0,
       {-12000, -6773, -12000, 0, -2786}, 0},
      // A loop after the point held never reaches silence: the fade of 16 ticks ends it.
      {"let go into a loop", {{{64, 0}, {64, 1}, {16, 5}, {0, 11}}, 1, {2, 3}}, 64,
       {-12000, -6773, -12000, 0, -1973}, 0},
      // No point held: a fall of 2.5 dB in 0.4 s to the loop's end, held there (100 dB in 16 s).
      {"into a loop, no point held", {{{64, 0}, {32, 10}, {48, 20}, {0, 30}}, -1, {1, 2}}, 0,
       {-12000, -12000, 4800, 25, -12000}, 0},
  };
  for (const Case& c : cases) {
    itbuild::ModuleSpec tune = two_instruments();
    tune.volume_envelopes = {c.envelope};
    tune.instrument_fadeouts = {c.fadeout};
    const SoundFontSummary sf = made(tune, {1});
    ASSERT_EQ(sf.instruments.size(), 1u) << c.what;
    for (const SoundFontZone& zone : sf.instruments[0]) {
      EXPECT_EQ(zone.envelope, c.generators) << c.what;
      EXPECT_EQ(zone.attenuation, c.attenuation) << c.what;
    }
    // Where the module stops the instrument's notes at once, a note-off is a cut: the least release.
    const SoundFontSummary stopped = made(tune, {1}, true);
    ASSERT_EQ(stopped.instruments.size(), 1u) << c.what;
    for (const SoundFontZone& zone : stopped.instruments[0]) EXPECT_EQ(zone.envelope[4], -12000) << c.what;
  }
}

// A stereo sample plays its sides left and right: two samples that name each
// other, a zone each, panned hard.
TEST(SoundFont, StereoSamplesPlayTheirSidesApart) {
  itbuild::ModuleSpec tune = two_instruments();
  tune.samples[1].right = std::vector<int>(64, 3000);
  const SoundFontSummary sf = made(tune, {1});
  ASSERT_EQ(sf.instruments.size(), 1u);
  const std::vector<SoundFontZone>& zones = sf.instruments[0];
  ASSERT_EQ(zones.size(), 3u);  // sample 1 below C-5, sample 2's two sides from it
  EXPECT_EQ(zones[0].pan, 0);
  EXPECT_EQ(zones[1].pan, -500);
  EXPECT_EQ(zones[2].pan, 500);
  EXPECT_EQ(zones[1].low, zones[2].low);
  const testing::SoundFontSample& left = sf.samples[static_cast<size_t>(zones[1].sample)];
  const testing::SoundFontSample& right = sf.samples[static_cast<size_t>(zones[2].sample)];
  EXPECT_EQ(left.type, 4u);
  EXPECT_EQ(right.type, 2u);
  EXPECT_EQ(sf.points[left.start], -3000);
  EXPECT_EQ(sf.points[right.start], 3000);
}

// A SoundFont loops forwards only: a ping-pong loop is stored forwards then
// backwards (its ends once each) and looped whole; what follows a sustain
// loop stays after it.
TEST(SoundFont, PingPongLoopsAreStoredBothWays) {
  struct Case {
    const char* name;
    bool sustain;
    std::vector<int16_t> points;  // the stored frames, 8-bit values as given
    uint32_t loop_start, loop_end;
  };
  const Case cases[] = {
      {"loop", false, {0, 1, 2, 3, 4, 3}, 2, 6},          // frames 0..4 of 6, the loop's 2..4 and back to 3
      {"sustain loop", true, {0, 1, 2, 3, 4, 3, 5}, 2, 6},  // and frame 5 after it
  };
  for (const Case& c : cases) {
    itbuild::ModuleSpec tune;
    tune.orders = {0};
    tune.patterns = {itbuild::pattern_of(4)};
    itbuild::SampleSpec sample;
    sample.frames = {0, 1, 2, 3, 4, 5};
    (c.sustain ? sample.sustain_loop : sample.loop) = {{2, 5}};
    (c.sustain ? sample.sustain_ping_pong : sample.ping_pong) = true;
    tune.samples = {sample};
    const SoundFontSummary sf = made(tune, {1});
    ASSERT_EQ(sf.samples.size(), 1u) << c.name;
    const testing::SoundFontSample& stored = sf.samples[0];
    std::vector<int16_t> points;
    for (size_t i = 0; i < c.points.size(); ++i) points.push_back(static_cast<int16_t>(sf.points[stored.start + i] / 256));
    EXPECT_EQ(points, c.points) << c.name;
    EXPECT_EQ(stored.loop_start - stored.start, c.loop_start) << c.name;
    EXPECT_EQ(stored.loop_end - stored.start, c.loop_end) << c.name;
  }
}

TEST(SoundFont, InstrumentsPastTheFirst128TakeBankOne) {
  EXPECT_EQ(soundfont_place(1).bank, 0);
  EXPECT_EQ(soundfont_place(128).program, 127);
  EXPECT_EQ(soundfont_place(129).bank, 1);
  EXPECT_EQ(soundfont_place(129).program, 0);
  EXPECT_EQ(soundfont_place(255).program, 126);
}

}  // namespace
}  // namespace kelvano
