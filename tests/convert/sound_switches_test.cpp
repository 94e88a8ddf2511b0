// Drum kits, struck keys and notes that end with their sample: the
// conversion with drum= lines and the [sound] switches.
#include <gtest/gtest.h>

#include "support/conversion_fixture.h"

namespace kelvano {
namespace {

using namespace testing;

std::vector<Event> channel_events(const std::vector<Event>& events) {
  std::vector<Event> kept;
  for (const Event& e : events)
    if (e.bytes[0] < 0xF0 && (e.bytes[0] & 0xF0) != 0xB0) kept.push_back(e);
  return kept;
}

Event program(uint64_t time, int channel, int number) {
  return {time, {static_cast<uint8_t>(0xC0 + channel), static_cast<uint8_t>(number)}};
}

// Instrument 1 is a kit: notes C-5 and D-5 have drum keys, E-5 none.
itbuild::ModuleSpec kit_tune() {
  itbuild::ModuleSpec tune;
  tune.orders = {0};
  tune.instrument_count = 1;
  tune.patterns = {itbuild::pattern_of(4, {{0, {.channel = 0, .note = 60, .instrument = 1}},
                                           {1, {.channel = 0, .volume = 32}},
                                           {2, {.channel = 0, .note = 62}},
                                           {3, {.channel = 0, .note = 64}}})};
  return tune;
}

Settings kit_settings() {
  Settings settings;
  KitKeys keys;
  keys.fill(-1);
  keys[60] = 36;
  keys[62] = 38;
  settings.instruments.kits[1] = keys;
  settings.instruments.entries[1].kit = true;
  return settings;
}

TEST(Kit, DrumNotesPlayTheirKeysOnTenAndTheRestAsBefore) {
  const std::vector<Event> events = channel_events(convert(kit_tune(), kit_settings()).events);
  const std::vector<Event> expected = {
      program(0, 9, 0), off(0, 9, 0), on(0, 9, 36),
      // A cell without a note follows the kit note's channel.
      off(60, 9, 36), on(60, 9, 38), off(90, 9, 38), on(90, 0, 64), off(120, 0, 64)};
  EXPECT_EQ(events, expected) << describe(events);
}

TEST(Kit, AListedKitPlaysOnItsChannelAndItsKeysWinOverTheFixedKey) {
  Settings settings = kit_settings();
  settings.instruments.entries[1].listed = true;
  settings.instruments.entries[1].midi_channel = 2;
  settings.instruments.entries[1].program = 4;
  settings.instruments.entries[1].key = 50;
  settings.instruments.any = true;
  const std::vector<Event> events = channel_events(convert(kit_tune(), settings).events);
  const std::vector<Event> expected = {program(0, 2, 4), off(0, 2, 0),  on(0, 2, 36),  off(60, 2, 36),
                                       on(60, 2, 38),    off(90, 2, 38), on(90, 2, 50), off(120, 2, 50)};
  EXPECT_EQ(events, expected) << describe(events);
}

// Tracker channels 1 and 2 play on MIDI channel 1 (the default map) and meet on one key.
itbuild::ModuleSpec overlapping_tune() {
  itbuild::ModuleSpec tune;
  tune.orders = {0};
  tune.patterns = {itbuild::pattern_of(5, {{0, {.channel = 0, .note = 60}},
                                           {1, {.channel = 1, .note = 60}},
                                           {2, {.channel = 0, .note = 255}},
                                           {3, {.channel = 1, .note = 255}},
                                           {4, {.channel = 0, .note = 62}}})};
  return tune;
}

TEST(Overlaps, ASecondNoteOnAKeyIsAttackedAgainAndTheLastReleaseEndsIt) {
  const std::vector<Event> shared = channel_events(convert(overlapping_tune(), Settings{}).events);
  // Without the switch the first note-off silences the second note.
  const std::vector<Event> expected_shared = {off(0, 0, 0),   on(0, 0, 60),   off(30, 0, 0),  on(30, 0, 60),
                                              off(60, 0, 60), off(90, 0, 60), off(120, 0, 60), on(120, 0, 62),
                                              off(150, 0, 62)};
  EXPECT_EQ(shared, expected_shared) << describe(shared);

  Settings settings;
  settings.sound.overlaps_retrigger = true;
  const std::vector<Event> events = channel_events(convert(overlapping_tune(), settings).events);
  // (A note-off where no note holds the key any more stays, as without the switch.)
  const std::vector<Event> expected = {off(0, 0, 0),   on(0, 0, 60),   off(30, 0, 0),   off(30, 0, 60),
                                       on(30, 0, 60),  off(90, 0, 60), off(120, 0, 60), on(120, 0, 62),
                                       off(150, 0, 62)};
  EXPECT_EQ(events, expected) << describe(events);
}

Event struck(uint64_t time, int key, int velocity) {
  return {time, {0x90, static_cast<uint8_t>(key), static_cast<uint8_t>(velocity)}};
}

TEST(Overlaps, MergedStrikesOfOneKeyAtOneTickAreOneNoteAtTheLoudestVelocity) {
  itbuild::ModuleSpec tune;
  tune.orders = {0};
  tune.patterns = {itbuild::pattern_of(5, {{0, {.channel = 0, .note = 60, .volume = 32}},
                                           {0, {.channel = 1, .note = 60, .volume = 64}},  // louder, same tick
                                           {1, {.channel = 2, .note = 60, .volume = 16}},  // while it sounds
                                           {2, {.channel = 0, .note = 255}},
                                           {2, {.channel = 1, .note = 255}},
                                           {3, {.channel = 2, .note = 255}},  // the last holder
                                           {4, {.channel = 0, .note = 62}}})};
  struct Case {
    const char* name;
    bool velocity;
    std::vector<Event> expected;
  };
  // No note-off for a key that does not sound (key 0 before the first notes).
  const Case cases[] = {
      {"velocity=volume", true,
       {struck(0, 60, 127), off(30, 0, 60), struck(30, 60, 32), off(90, 0, 60), struck(120, 62, 127),
        off(150, 0, 62)}},
      {"velocity=127", false,
       {on(0, 0, 60), off(30, 0, 60), on(30, 0, 60), off(90, 0, 60), on(120, 0, 62), off(150, 0, 62)}},
  };
  for (const Case& c : cases) {
    Settings settings;
    settings.sound.overlaps_merge = true;
    settings.sound.velocity_volume = c.velocity;
    const std::vector<Event> events = channel_events(convert(tune, settings).events);
    EXPECT_EQ(events, c.expected) << c.name << "\n" << describe(events);
  }
}

itbuild::SampleSpec one_shot(size_t frames, uint32_t rate, bool loops = false);

TEST(Overlaps, AMergedNoteLetGoAtItsStrikeEndsATickLater) {
  itbuild::ModuleSpec tune;
  tune.orders = {0};
  tune.instrument_count = 0;
  tune.samples = {one_shot(10, 10000), one_shot(10, 10000)};  // a millisecond: it ends where it starts
  tune.patterns = {itbuild::pattern_of(3, {{0, {.channel = 0, .note = 60, .instrument = 1}},
                                           {1, {.channel = 0, .note = 62, .instrument = 2}},
                                           {1, {.channel = 1, .note = 62, .instrument = 2}},
                                           {2, {.channel = 1, .note = 64}}})};
  Settings settings;
  settings.sound.overlaps_merge = true;
  settings.sound.ends_sample = true;
  const std::vector<Event> events = channel_events(convert(tune, settings).events);
  const std::vector<Event> expected = {on(0, 0, 60), off(1, 0, 60), on(30, 0, 62), off(31, 0, 62), on(60, 0, 64),
                                       off(61, 0, 64)};
  EXPECT_EQ(events, expected) << describe(events);
}

itbuild::SampleSpec one_shot(size_t frames, uint32_t rate, bool loops) {
  itbuild::SampleSpec sample;
  sample.frames.assign(frames, 40);
  sample.c5_speed = rate;
  if (loops) sample.loop = {0, static_cast<uint32_t>(frames)};
  return sample;
}

// Speed 6, tempo 125: 30 MIDI ticks a row, 250 a second.
TEST(EndsSample, ANoteEndsWhereItsOneShotSampleDoesAtTheNotesRate) {
  itbuild::ModuleSpec tune;
  tune.orders = {0};
  tune.samples = {one_shot(500, 10000), one_shot(500, 10000, true), one_shot(5000, 10000)};
  tune.patterns = {itbuild::pattern_of(8, {{0, {.channel = 0, .note = 60, .instrument = 1}},  // 0.05 s: 12.5 ticks
                                           {1, {.channel = 0, .note = 72}},                   // an octave up: half
                                           {2, {.channel = 1, .note = 60, .instrument = 2}},  // it loops: no end
                                           {4, {.channel = 0, .note = 48}},                   // 0.1 s, 25 ticks
                                           {5, {.channel = 2, .note = 48, .instrument = 1}},
                                           {5, {.channel = 0, .note = 255}},  // ended already: no note-off
                                           {6, {.channel = 3, .note = 60, .instrument = 3}},  // 0.5 s
                                           {7, {.channel = 3, .note = 62}}})};  // a later note ends it first
  Settings settings;
  settings.sound.ends_sample = true;
  const std::vector<Event> events = notes_and_bends(convert(tune, settings).events);
  // A note that has ended writes no later note-off (which would silence
  // another channel's note of that key).
  const std::vector<Event> expected = {
      off(0, 0, 0),    on(0, 0, 60),   off(13, 0, 60), on(30, 0, 72),   off(36, 0, 72),   off(60, 0, 0),
      on(60, 0, 60),   on(120, 0, 48), off(145, 0, 48), off(150, 0, 0), on(150, 0, 48),   off(175, 0, 48),
      off(180, 0, 0),  on(180, 0, 60), off(210, 0, 60), on(210, 0, 62), off(240, 0, 60), off(240, 0, 62)};
  EXPECT_EQ(events, expected) << describe(events);
}

TEST(EndsSample, TheTimeLeftFollowsATempoChange) {
  itbuild::ModuleSpec tune;
  tune.orders = {0};
  tune.samples = {one_shot(10000, 10000)};  // a second at C-5
  // T FA at row 2 (0.24 s in): 500 ticks a second for the 0.76 s left, 380 ticks.
  tune.patterns = {itbuild::pattern_of(32, {{0, {.channel = 0, .note = 60, .instrument = 1}},
                                            {2, {.channel = 1, .command = 20, .value = 0xFA}}})};
  Settings settings;
  settings.sound.ends_sample = true;
  const std::vector<Event> events = notes_and_bends(convert(tune, settings).events);
  const std::vector<Event> expected = {off(0, 0, 0), on(0, 0, 60), off(440, 0, 60)};
  EXPECT_EQ(events, expected) << describe(events);
}

// A kit no cell plays adds its channel's set-up and nothing else.
TEST(Kit, OneNoCellPlaysAddsOnlyTheSetUp) {
  Settings unused;
  KitKeys keys;
  keys.fill(-1);
  unused.instruments.kits[9] = keys;
  unused.instruments.entries[9].kit = true;
  std::vector<Event> plain = channel_events(convert(overlapping_tune(), Settings{}).events);
  plain.insert(plain.begin(), program(0, 9, 0));
  EXPECT_EQ(channel_events(convert(overlapping_tune(), unused).events), plain);
}

// Notes and controllers 7 and 11.
std::vector<Event> notes_and_volumes(const std::vector<Event>& events) {
  std::vector<Event> kept;
  for (const Event& e : events)
    if ((e.bytes[0] & 0xE0) == 0x80 || ((e.bytes[0] & 0xF0) == 0xB0 && (e.bytes[1] == 7 || e.bytes[1] == 11)))
      kept.push_back(e);
  return kept;
}

Event on_at(uint64_t time, int channel, int key, int velocity) {
  return {time, {static_cast<uint8_t>(0x90 + channel), static_cast<uint8_t>(key), static_cast<uint8_t>(velocity)}};
}

// Sample 1's default volume is 40; tracker channel 2's header volume 32.
itbuild::ModuleSpec volumes_tune() {
  itbuild::ModuleSpec tune;
  tune.orders = {0};
  itbuild::SampleSpec sample = one_shot(20000, 8363, true);
  sample.default_volume = 40;
  tune.samples = {sample};
  tune.channel_volume[1] = 32;
  tune.patterns = {itbuild::pattern_of(6, {{0, {.channel = 0, .note = 60, .instrument = 1, .volume = 32}},
                                           {1, {.channel = 0, .volume = 16}},          // while it sounds: 11
                                           {2, {.channel = 0, .command = 4, .value = 0x04}},  // D04
                                           {3, {.channel = 0, .note = 62}},            // its sample's volume
                                           {4, {.channel = 1, .note = 64, .instrument = 1, .volume = 64}},
                                           {5, {.channel = 1, .command = 13, .value = 0x10}}})};  // M10
  return tune;
}

TEST(Velocity, ANotesVolumeIsItsVelocityAndLaterChangesAreExpression) {
  Settings settings;
  settings.sound.velocity_volume = true;
  const std::vector<Event> events = notes_and_volumes(convert(volumes_tune(), settings).events);
  const std::vector<Event> expected = {
      // Controller 7 once, with the note term full: 126 at full global and channel volume.
      off(0, 0, 0), cc(0, 0, 7, 126), on_at(0, 0, 60, 64), cc(30, 0, 11, 31), cc(60, 0, 11, 27),
      off(90, 0, 60), cc(90, 0, 11, 127), on_at(90, 0, 62, 79),
      // Tracker channel 2 on MIDI channel 1 too (the default map): its channel volume is 32.
      off(120, 0, 0), on_at(120, 0, 64, 127), cc(150, 0, 7, 31), off(180, 0, 62), off(180, 0, 64)};
  EXPECT_EQ(events, expected) << describe(events);
}

TEST(Velocity, ChannelVolumesGoIntoTheVelocitiesOfTheirChannelsNotes) {
  Settings settings;
  settings.sound.velocity_volume = true;
  settings.sound.channel_volume_velocity = true;
  const std::vector<Event> events = notes_and_volumes(convert(volumes_tune(), settings).events);
  const std::vector<Event> expected = {
      off(0, 0, 0), cc(0, 0, 7, 126), on_at(0, 0, 60, 64), cc(30, 0, 11, 31), cc(60, 0, 11, 27),
      off(90, 0, 60), cc(90, 0, 11, 127), on_at(90, 0, 62, 79),
      // 127 at its channel's 63 of 127; M10 changes no controller, only its next notes.
      off(120, 0, 0), on_at(120, 0, 64, 63), off(180, 0, 62), off(180, 0, 64)};
  EXPECT_EQ(events, expected) << describe(events);
}

// Instrument 1's table plays notes an octave up; instrument 2 has a fixed key.
TEST(NoteMap, NotesPlayTheirInstrumentsTableNoteThenTheTranspose) {
  itbuild::ModuleSpec tune;
  tune.flags |= 0x04;
  tune.orders = {0};
  tune.instrument_count = 2;
  tune.samples = {one_shot(2000, 8363, true)};
  itbuild::NoteMap up = itbuild::note_map_of(1);
  for (size_t note = 0; note + 12 < up.size(); ++note) up[note].first = static_cast<uint8_t>(note + 12);
  up[50].second = 0;  // plays no sample: the note stays
  tune.note_maps = {up, up};
  tune.patterns = {itbuild::pattern_of(3, {{0, {.channel = 0, .note = 60, .instrument = 1}},
                                           {1, {.channel = 0, .note = 50}},
                                           {2, {.channel = 0, .note = 60, .instrument = 2}}})};
  Settings settings;
  settings.sound.notemap_instrument = true;
  settings.instruments.entries[1].transpose = 2;
  settings.instruments.entries[2] = {true, 3, 0, 40, 0, false};
  settings.instruments.any = settings.instruments.any_moved = true;
  const std::vector<Event> events = notes_and_bends(convert(tune, settings).events);
  const std::vector<Event> expected = {off(0, 0, 0),  on(0, 0, 74),  off(30, 0, 74),
                                       on(30, 0, 52), off(60, 0, 52), on(60, 3, 40), off(90, 3, 40)};
  EXPECT_EQ(events, expected) << describe(events);
}

// cuts=end: a note cut (^^^, 254 in a note field) ends its note at once, a
// note fade (~~~) where its instrument's fadeout silences it: 1024 / fadeout
// ticks on (five MIDI ticks each), never for a fadeout of 0. Without the
// switch a cut writes nothing and a fade is a note-off at once.
TEST(Cuts, ACutEndsItsNoteAndAFadeEndsItWhereItsFadeoutSilencesIt) {
  itbuild::ModuleSpec tune;
  tune.flags |= 0x04;  // instruments
  tune.orders = {0};
  tune.instrument_count = 2;
  tune.note_maps = {itbuild::note_map_of(1), itbuild::note_map_of(1)};
  itbuild::SampleSpec tone;
  tone.frames = std::vector<int>(64, 10);
  tone.loop = {{0, 64}};
  tune.samples = {tone};
  tune.instrument_fadeouts = {128, 0};  // 8 ticks to silence; never
  tune.patterns = {itbuild::pattern_of(16, {{0, {.channel = 0, .note = 60, .instrument = 1}},
                                            {2, {.channel = 0, .note = 254}},
                                            {4, {.channel = 0, .note = 62}},
                                            {6, {.channel = 0, .note = 246}},
                                            {10, {.channel = 1, .note = 64, .instrument = 2}},
                                            {12, {.channel = 1, .note = 246}}})};
  // Rows of 30 MIDI ticks: the cut at row 2, the fade at row 6 (180) plus 8
  // ticks of the player (40); the second instrument's fade never ends it.
  const std::vector<Event> expected = {off(0, 0, 0),   on(0, 0, 60),    off(60, 0, 60),  on(120, 0, 62),
                                       off(220, 0, 62), off(300, 0, 0), on(300, 0, 64), off(480, 0, 64)};
  for (const bool velocities : {false, true}) {
    Settings settings;
    settings.sound.cuts_end = true;
    settings.sound.velocity_volume = velocities;
    const std::vector<Event> ended = channel_events(convert(tune, settings).events);
    EXPECT_EQ(ended, expected) << velocities << describe(ended);
  }
  const std::vector<Event> kept = channel_events(convert(tune, Settings{}).events);
  const std::vector<Event> without = {off(0, 0, 0),   on(0, 0, 60),  off(120, 0, 60), on(120, 0, 62),
                                      off(180, 0, 62), off(300, 0, 0), on(300, 0, 64), off(360, 0, 64)};
  EXPECT_EQ(kept, without) << describe(kept);
}

}  // namespace
}  // namespace kelvano
