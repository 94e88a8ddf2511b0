#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "formats/formats.h"
#include "config/config.h"
#include "instruments/instruments.h"
#include "instruments/program_sounds.h"
#include "itbuild.h"

namespace kelvano {
namespace {

ModuleSuggestions suggestions_for(const itbuild::ModuleSpec& tune) {
  return suggest_instruments(load_song(module_from_bytes(itbuild::build_module(tune))));
}

// Instruments 1..n named by the cells of one row each; instrument 2 is never played.
itbuild::ModuleSpec named_instruments(std::vector<std::string> names) {
  itbuild::ModuleSpec tune;
  tune.flags |= 0x04;  // instruments
  tune.orders = {0};
  tune.instrument_count = static_cast<uint16_t>(names.size());
  tune.instrument_names = std::move(names);
  std::vector<std::pair<int, itbuild::CellSpec>> cells;
  for (int i = 1; i <= tune.instrument_count; ++i)
    if (i != 2) cells.push_back({i, {.channel = 0, .note = 60, .instrument = i}});
  tune.patterns = {itbuild::pattern_of(static_cast<uint16_t>(tune.instrument_count + 1), cells)};
  return tune;
}

TEST(InstrumentsTool, DrumsGoToChannelTenAndMelodicInstrumentsShareTheRestInTurn) {
  std::vector<std::string> names = {"Kick", "unused lead", "mystery", "Snare [x]\r\n"};
  for (int i = 0; i < 15; ++i) names.push_back("lead " + std::to_string(i));
  itbuild::ModuleSpec tune = named_instruments(names);
  tune.instrument_programs = {255, 255, 39};
  const ModuleSuggestions s = suggestions_for(tune);
  ASSERT_EQ(s.instruments.size(), 18u);
  EXPECT_EQ(s.instruments[0].instrument, 1);
  EXPECT_EQ(s.instruments[0].midi_channel, 10);
  EXPECT_EQ(s.instruments[0].key, 36);
  // Its stored program, where the name says nothing.
  EXPECT_EQ(s.instruments[1].instrument, 3);
  EXPECT_EQ(s.instruments[1].midi_channel, 1);
  EXPECT_EQ(s.instruments[1].program, 40);
  EXPECT_EQ(s.instruments[2].name, "Snare x");
  EXPECT_EQ(s.instruments[2].key, 38);
  std::vector<int> channels;
  for (size_t i = 3; i < s.instruments.size(); ++i) {
    channels.push_back(s.instruments[i].midi_channel);
    EXPECT_EQ(s.instruments[i].program, 81);
  }
  // The 16th melodic instrument never sounds with the others: it joins a lead, of its program family.
  EXPECT_EQ(channels, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 2}));
  EXPECT_EQ(s.instruments.back().shares, "shares MIDI channel 2 with instrument 5: they never sound together");
}

// Whether the module stops an instrument's notes at once or lets them go, by
// what ends most of them: the next note of their channel (where its new-note
// action cuts; a glide to it ends nothing), a note cut, a note-off or fade.
TEST(InstrumentsTool, HowTheModuleEndsItsNotesTellsWhetherANoteOffIsACut) {
  constexpr int OFF = 255, CUT = 254, FADE = 246, G = 7;
  struct Case {
    const char* what;
    std::vector<itbuild::CellSpec> rows;  // one cell a row, channel 0, instrument 1
    uint8_t new_note;                      // 0 cut, 1 continue, 2 note-off, 3 fade
    bool stops_at_once;
  };
  const Case cases[] = {
      {"each note cut by the next", {{.note = 60}, {.note = 62}, {.note = 64}}, 0, true},
      {"each note let go by the next", {{.note = 60}, {.note = 62}, {.note = 64}}, 2, false},
      {"each note ended by a note-off", {{.note = 60}, {.note = OFF}, {.note = 62}, {.note = OFF}}, 0, false},
      {"fades beat one cut", {{.note = 60}, {.note = 62}, {.note = FADE}, {.note = 64}, {.note = FADE}}, 0, false},
      {"note cuts", {{.note = 60}, {.note = CUT}, {.note = 62}, {.note = CUT}}, 2, true},
      {"glides end nothing",
       {{.note = 60}, {.note = 62, .command = G, .value = 8}, {.note = 64, .command = G, .value = 8}, {.note = OFF}},
       0, false},
  };
  for (const Case& c : cases) {
    itbuild::ModuleSpec tune = named_instruments({"lead"});
    tune.instrument_new_notes = {c.new_note};
    std::vector<std::pair<int, itbuild::CellSpec>> cells;
    for (size_t row = 0; row < c.rows.size(); ++row) {
      itbuild::CellSpec cell = c.rows[row];
      if (cell.note >= 0 && cell.note < 120) cell.instrument = 1;
      cells.push_back({static_cast<int>(row), cell});
    }
    tune.patterns = {itbuild::pattern_of(16, cells)};
    const ModuleSuggestions s = suggestions_for(tune);
    ASSERT_EQ(s.instruments.size(), 1u) << c.what;
    EXPECT_EQ(s.instruments[0].stops_at_once, c.stops_at_once) << c.what;
  }
}

// "drum" says a drum and not which: without a sound to tell it, a snare (two
// of them take the snare's keys in turn).
TEST(InstrumentsTool, ADrumByNameTakesItsKindFromItsSound) {
  const ModuleSuggestions s = suggestions_for(named_instruments({"drum", "x", "BigDrums"}));
  ASSERT_EQ(s.instruments.size(), 2u);
  std::vector<int> keys;
  for (const Suggestion& drum : s.instruments) {
    EXPECT_EQ(drum.midi_channel, 10) << drum.name;
    EXPECT_EQ(drum.drum_why, "its name says a drum: a snare") << drum.name;
    keys.push_back(drum.key);
  }
  EXPECT_EQ(keys, (std::vector<int>{38, 40}));
}

TEST(InstrumentsTool, TheSectionReadsBackAsTheSuggestedMap) {
  itbuild::ModuleSpec tune = named_instruments({"bass drum", "x", "bass"});
  tune.orders = {0, 255, 0};
  const std::string text = instrument_section_text(suggestions_for(tune));
  // It begins with a line end, so that appended to a file without one its header begins a line.
  EXPECT_EQ(text,
            "\n[instruments]\n"
            "; Made by kelvano-instruments: put it in kelvano.ini in place of any instruments section there\n"
            "; (the first one counts). instrument=<instrument>,<MIDI channel>,<program>[,<key>]\n"
            "; transpose=<instrument>,<semitones> moves its notes to the pitch its sample sounds at\n"
            "; instrument 1: bass drum\ninstrument=1,10,1,36\n"
            "; instrument 3: bass\ninstrument=3,1,34\n"
            "; The module's songs; subsong=<n> under a song header chooses one:\n"
            "; song 1: order entry 0, 4 rows\n"
            "; song 2: order entry 2, 4 rows\n"
            "[sound]\n"
            "; How kelvano plays the notes, as the module sounds:\n"
            "; a pitch bend that a slide left returns to the middle before the next note\n"
            "bends=return\n"
            "; strikes of one key at one tick are one note, and a key struck again while it sounds is released first\n"
            "overlaps=merge\n"
            "; a note ends where its sample does, where the sample does not loop\n"
            "ends=sample\n"
            "; a note's volume is its velocity, and so is its tracker channel's volume\n"
            "velocity=volume\n"
            "channelvolume=velocity\n"
            "; a note plays the note its instrument's note-sample table gives it\n"
            "notemap=instrument\n"
            "; a note cut ends its note, a note fade where the instrument's fadeout silences it\n"
            "cuts=end\n"
            "; pitch slides, tone portamento and vibrato bend the pitch every tick as the module does\n"
            "slides=module\n"
            "[midi]\n"
            "; a quarter note is the module's beat of rows, every row the same ticks (for notation)\n"
            "beat=rows\n"
            "; no event that changes nothing (a tempo, controller or program already in force)\n"
            "repeats=drop\n"
            "; For a sequencer, a track per instrument: remove the \"; \" of the line below\n"
            "; format=1\n");
  InstrumentMap map;
  std::ostringstream console, warnings;
  apply_instrument_section(map, config_from_text("kelvano.ini", "[channels]\n" + text), "", console, warnings);
  EXPECT_EQ(warnings.str(), "");
  EXPECT_TRUE(map.entries[1].listed && map.entries[3].listed);
  EXPECT_EQ(map.entries[3].program, 33);
}

itbuild::SampleSpec sample_of(const std::string& name, std::vector<int> frames, uint32_t rate = 22050) {
  itbuild::SampleSpec sample;
  sample.name = name;
  sample.frames = std::move(frames);
  sample.c5_speed = rate;
  return sample;
}

std::vector<int> noise_frames(size_t count, int scale) {
  std::vector<int> frames(count);
  uint32_t state = 7;
  for (size_t i = 0; i < count; ++i) {
    state = state * 1664525u + 1013904223u;
    frames[i] = (static_cast<int>(state >> 24) - 128) * scale / 128;
  }
  return frames;
}

// A sine of `period` frames, dying away by `decay` nepers a period (0: held).
std::vector<int> tone_frames(size_t count, double period, double decay = 0) {
  std::vector<int> frames(count);
  for (size_t i = 0; i < count; ++i) {
    const double periods = static_cast<double>(i) / period;
    frames[i] = static_cast<int>(90 * std::exp(-decay * periods) * std::sin(2 * M_PI * periods));
  }
  return frames;
}

// Instrument 1 plays three drum samples by note (two named, one known by its
// sound) and a tone; instrument 2 is named by nothing but sounds like a hi-hat;
// instrument 3 is named by its sample.
TEST(InstrumentsTool, KitsDrumsBySoundAndNamesFromSamples) {
  itbuild::ModuleSpec tune;
  tune.flags |= 0x04;
  tune.orders = {0};
  tune.instrument_count = 3;
  tune.instrument_names = {"drums", "by someone", "(c) 1999"};
  tune.samples = {sample_of("kick", noise_frames(4000, 100)), sample_of("snare", noise_frames(4000, 100)),
                  sample_of("", noise_frames(3000, 120), 44100), sample_of("", tone_frames(8000, 50)),
                  sample_of("Bass.smp", tone_frames(8000, 100))};
  itbuild::NoteMap kit = itbuild::note_map_of(4);
  kit[60].second = 1;
  kit[62].second = 2;
  kit[64].second = 3;
  tune.note_maps = {kit, itbuild::note_map_of(3), itbuild::note_map_of(5)};
  tune.patterns = {itbuild::pattern_of(8, {{0, {.channel = 0, .note = 60, .instrument = 1}},
                                           {1, {.channel = 0, .note = 62}},
                                           {2, {.channel = 0, .note = 64}},
                                           {3, {.channel = 0, .note = 67}},
                                           {4, {.channel = 1, .note = 60, .instrument = 2}},
                                           {5, {.channel = 2, .note = 48, .instrument = 3}}})};
  const ModuleSuggestions s = suggestions_for(tune);
  ASSERT_EQ(s.instruments.size(), 3u);
  const Suggestion& drums = s.instruments[0];
  EXPECT_EQ(drums.midi_channel, 10);
  EXPECT_EQ(drums.key, -1);
  ASSERT_EQ(drums.kit.size(), 3u);
  EXPECT_EQ(drums.kit[0].note, 60);
  EXPECT_EQ(drums.kit[0].key, 36);
  EXPECT_EQ(drums.kit[1].key, 38);
  EXPECT_EQ(drums.kit[2].key, 42);
  EXPECT_EQ(s.instruments[1].key, 42);
  EXPECT_EQ(s.instruments[1].drum_why, "unpitched, high and short: a closed hi-hat");
  EXPECT_GE(s.instruments[2].program, 33);  // a bass, which one its sound says
  EXPECT_LE(s.instruments[2].program, 40);
  EXPECT_EQ(s.instruments[2].named_by, "by its sample 5's name, Bass.smp");

  const std::string text = instrument_section_text(s);
  EXPECT_NE(text.find("; a kit: 3 notes play drum samples)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("instrument=1,10,1\n; note C-5: sample 1, by its name, kick\ndrum=1,60,36\n"
                      "; note D-5: sample 2, by its name, snare\ndrum=1,62,38\n"
                      "; note E-5: sample 3, unpitched, high and short: a closed hi-hat\ndrum=1,64,42\n"),
            std::string::npos)
      << text;
  InstrumentMap map;
  std::ostringstream console, warnings;
  apply_instrument_section(map, config_from_text("kelvano.ini", "[channels]\n" + text), "", console, warnings);
  EXPECT_EQ(warnings.str(), "");
  ASSERT_EQ(map.kits.count(1), 1u);
  EXPECT_EQ(map.kits.at(1)[64], 42);
}

// 20 melodic instruments in two groups of ten: the instruments of a group
// sound together, the two groups never. The five past fifteen share with the
// other group.
TEST(InstrumentsTool, MoreThanFifteenShareWithThoseTheyNeverSoundWith) {
  std::vector<std::string> names;
  for (int i = 1; i <= 20; ++i) names.push_back(i % 2 ? "piano" : "strings");
  itbuild::ModuleSpec tune = named_instruments(names);
  std::vector<std::pair<int, itbuild::CellSpec>> cells;
  for (int i = 0; i < 10; ++i) {
    cells.push_back({0, {.channel = i, .note = 60, .instrument = i + 1}});
    cells.push_back({7, {.channel = i, .note = 255}});
    cells.push_back({8, {.channel = i, .note = 60, .instrument = i + 11}});
  }
  tune.patterns = {itbuild::pattern_of(16, cells)};
  const ModuleSuggestions s = suggestions_for(tune);
  ASSERT_EQ(s.instruments.size(), 20u);
  std::map<int, std::vector<int>> by_channel;
  for (const Suggestion& suggestion : s.instruments) by_channel[suggestion.midi_channel].push_back(suggestion.instrument);
  EXPECT_EQ(by_channel.size(), 15u);
  EXPECT_EQ(by_channel.count(10), 0u);
  for (const auto& [channel, members] : by_channel) {
    if (members.size() == 1) continue;
    ASSERT_EQ(members.size(), 2u) << channel;
    // One of each group, and of one program family where it can be.
    EXPECT_LE(members[0], 10) << channel;
    EXPECT_GT(members[1], 10) << channel;
    EXPECT_EQ(members[0] % 2, members[1] % 2) << channel;
  }
  EXPECT_EQ(s.instruments[15].shares, "shares MIDI channel 2 with instrument 2: they never sound together");
  EXPECT_EQ(s.instruments[0].shares, "shares MIDI channel 1 with instrument 17: they never sound together");
}

TEST(InstrumentsTool, AModuleOfSamplesNamesItsSamples) {
  itbuild::ModuleSpec tune;
  tune.orders = {};
  tune.sample_count = 2;
  tune.sample_names = {"ride", "piano"};
  tune.patterns = {itbuild::pattern_of(2, {{0, {.channel = 3, .note = 50, .instrument = 2}}})};
  const ModuleSuggestions s = suggestions_for(tune);
  EXPECT_TRUE(s.samples);
  ASSERT_EQ(s.instruments.size(), 1u);
  EXPECT_EQ(s.instruments[0].name, "piano");
  const std::string text = instrument_section_text(s);
  EXPECT_NE(text.find("; sample 2: piano\ninstrument=2,1,1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("; song 1: pattern 0 alone, 2 rows\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace kelvano

namespace kelvano {
namespace {

// A name goes into a text file that a terminal shows: it stops at its NUL,
// and control characters, C1 code points and broken UTF-8 in it are "?".
TEST(InstrumentsTool, NamesCannotSteerATerminal) {
  const ModuleSuggestions s =
      suggestions_for(named_instruments({std::string("bass\x1b]52;c;eA==\x07\xc2\x9b\xff") + std::string("\0hidden", 7)}));
  ASSERT_EQ(s.instruments.size(), 1u);
  const std::string text = instrument_section_text(s);
  // (The "]" is left out: a comment must not end a section header.)
  EXPECT_NE(text.find("; instrument 1: bass?52;c;eA==????\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("hidden"), std::string::npos) << text;
}

// Where neither a name nor a stored program says what an instrument is, the
// register its notes sound in does: mostly below C-4, a bass.
TEST(InstrumentsTool, LowNotesMakeABassWhereNothingElseSaysWhatItIs) {
  itbuild::ModuleSpec tune;
  tune.flags |= 0x04;
  tune.orders = {0};
  tune.instrument_count = 4;
  tune.instrument_names = {"by someone", "(c) 1999", "piano", "x"};
  const double c5_period = 22050 / 261.6256;  // the sample sounds as C-5 at C-5
  tune.samples = {sample_of("", tone_frames(8000, c5_period))};
  tune.note_maps = {itbuild::note_map_of(1), itbuild::note_map_of(1), itbuild::note_map_of(1), itbuild::note_map_of(1)};
  tune.patterns = {itbuild::pattern_of(8, {{0, {.channel = 0, .note = 36, .instrument = 1}},
                                           {1, {.channel = 0, .note = 40}},
                                           {2, {.channel = 0, .note = 72}},
                                           {3, {.channel = 1, .note = 72, .instrument = 2}},
                                           {4, {.channel = 2, .note = 36, .instrument = 3}},
                                           {5, {.channel = 3, .note = 47, .instrument = 4}},
                                           {6, {.channel = 3, .note = 60}}})};
  const ModuleSuggestions s = suggestions_for(tune);
  ASSERT_EQ(s.instruments.size(), 4u);
  const auto bass = [](const Suggestion& i) { return i.program >= 33 && i.program <= 40; };
  EXPECT_TRUE(bass(s.instruments[0]));  // two of its three notes below C-4
  const std::string why = "its notes lie mostly below C-4: a bass, its sound is nearest ";
  EXPECT_EQ(s.instruments[0].program_why.substr(0, why.size()), why);
  EXPECT_FALSE(bass(s.instruments[1]));  // high
  EXPECT_EQ(s.instruments[2].program, 1);  // its name says piano
  EXPECT_FALSE(bass(s.instruments[3]));  // half below: not mostly
  EXPECT_EQ(s.instruments[3].program, s.instruments[1].program);  // the same sample: the same sound
  EXPECT_NE(instrument_section_text(s).find("; instrument 1: by someone (sounds as C-5 at C-5; " + why),
            std::string::npos);
}

// Where no name says what an instrument is, its sound does: a held tone
// gets a program that holds its notes, a plucked one a program that dies
// away; a name that says a family leaves the choice within it to the sound,
// a name that says which program wins.
TEST(InstrumentsTool, ProgramsBySoundWhereNoNameSaysWhich) {
  itbuild::ModuleSpec tune;
  tune.flags |= 0x04;
  tune.orders = {0};
  tune.instrument_count = 5;
  tune.instrument_names = {"by someone", "(c) 1999", "guitar", "flute", "x"};
  itbuild::SampleSpec held = sample_of("", tone_frames(8000, 22050 / 261.6256));
  held.loop = {{0, 8000}};
  // Pitched at a rate no player plays: its held note is not made, nor compared.
  itbuild::SampleSpec fast = sample_of("", tone_frames(8000, 400), 1000000);
  fast.loop = {{0, 8000}};
  // Two seconds of a C-5 that dies away as a plucked string does (6 nepers a second).
  const double c5_period = 22050 / 261.6256;
  tune.samples = {held, sample_of("", tone_frames(44100, c5_period, 6 / 261.6256)), fast};
  tune.note_maps = {itbuild::note_map_of(1), itbuild::note_map_of(2), itbuild::note_map_of(2), itbuild::note_map_of(1),
                    itbuild::note_map_of(3)};
  tune.patterns = {itbuild::pattern_of(5, {{0, {.channel = 0, .note = 60, .instrument = 1}},
                                           {1, {.channel = 1, .note = 60, .instrument = 2}},
                                           {2, {.channel = 2, .note = 60, .instrument = 3}},
                                           {3, {.channel = 3, .note = 60, .instrument = 4}},
                                           {4, {.channel = 4, .note = 60, .instrument = 5}}})};
  const ModuleSuggestions s = suggestions_for(tune);
  ASSERT_EQ(s.instruments.size(), 5u);
  const std::string nearest = "its sound is nearest ";
  for (size_t i = 0; i < 3; ++i) {
    const Suggestion& chosen = s.instruments[i];
    EXPECT_EQ(chosen.program_why, nearest + std::string(program_words(chosen.program))) << i;
  }
  EXPECT_GT(program_sound(s.instruments[0].program).levels[2], -12) << s.instruments[0].program;
  EXPECT_LT(program_sound(s.instruments[1].program).levels[1], -12) << s.instruments[1].program;
  EXPECT_GE(s.instruments[2].program, 25);
  EXPECT_LE(s.instruments[2].program, 32);
  EXPECT_EQ(s.instruments[3].program, 74);
  EXPECT_EQ(s.instruments[3].program_why, "");
  ASSERT_TRUE(s.instruments[4].sound.has_value());
  EXPECT_EQ(s.instruments[4].sound->kind, PitchKind::PITCHED);
  EXPECT_EQ(s.instruments[4].program, 1);
  EXPECT_EQ(s.instruments[4].program_why, "");
}
}  // namespace
}  // namespace kelvano
