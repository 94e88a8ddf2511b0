/*
 * Checks the [instruments], [song], [sound] and [midi] sections, and the warnings about headers
 * that are misplaced, misspelt or repeated. The read helper applies the four sections to one text
 * and gathers their warnings, while slips runs the header check alone, so a text can be silent in
 * one and warned of in the other. Unlike [channels], these sections begin only where the header
 * starts its line. A section named after a module replaces the plain one for that module. A
 * refused line leaves earlier values standing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "config/config.h"
#include "config/entry_check.h"

namespace kelvano {
namespace {

struct Read {
  Settings settings;
  std::string warnings;
};

// The empty module name selects the plain sections. All four readers write to one stream, so
// warnings come in the order of these calls, not in the order of the file's lines. The [channels]
// section is not applied here.
Read read(const std::string& text) {
  Read read;
  std::ostringstream console, warnings;
  const IniFile file = config_from_text("kelvano.ini", text);
  apply_instrument_section(read.settings.instruments, file, "", console, warnings);
  read.settings.song = read_song_section(file, "", console, warnings);
  read.settings.sound = read_sound_section(file, "", console, warnings);
  read.settings.midi = read_midi_section(file, "", console, warnings);
  read.warnings = warnings.str();
  return read;
}

TEST(LineHeader, IsFoundOnlyAtTheStartOfALineAndNeverThrows) {
  struct Case {
    const char* text;
    bool found;
  };
  // Text before the header on its line, even a single space, hides it. An unclosed "[" on another
  // line does not, and neither does a missing newline after the header.
  const Case cases[] = {
      {"[channels]\n[instruments]\n", true},
      {"[INSTRUMENTS]\n", true},
      {"; [instruments]\n", false},
      {"channel=1,2 [instruments]\n", false},
      {" [instruments]\n", false},
      {"[instrument]\n", false},
      {"", false},
      // Whatever stands before it: an unclosed "[" too.
      {"[chan\n[instruments]\n", true},
      {"; a [note\n[instruments]\n", true},
      {"[instruments]\n[chan\n", true},
      {"x[y]\n[instruments]", true},
  };
  for (const Case& c : cases) {
    const auto found = ini_find_line_header("instruments", config_from_text("kelvano.ini", c.text));
    EXPECT_EQ(found.has_value(), c.found) << c.text;
  }
  const IniFile file = config_from_text("kelvano.ini", "; [instruments]\n[instruments]\n");
  // The position returned is just past the "]": the comment line takes 16 bytes and the header 13,
  // which gives 29.
  EXPECT_EQ(ini_find_line_header("instruments", file), std::optional<size_t>(29));
}

TEST(InstrumentSection, EntriesListInstrumentsAndLaterLinesReplaceEarlierOnes) {
  // A later line replaces the whole entry, so instrument 5 ends with both the channel and the
  // program of its second line. The line for instrument 255 has every value at its upper limit.
  const Read r = read("[channels]\n[Instruments]\n; drums\ninstrument=1,10,1,36\nINSTRUMENT=2,2,34\n"
                      "instrument=5,3,49\ninstrument=5,4,50\ninstrument=255,16,128,127\n[song]\n");
  // Entries are indexed by the instrument's own number, from 1, but channel and program are stored
  // from 0: "1,10,1,36" gives channel 9 and program 0. The key is stored as written, with -1 where
  // the line names none.
  const auto& e = r.settings.instruments.entries;
  EXPECT_TRUE(r.settings.instruments.any);
  EXPECT_EQ(r.warnings, "");
  EXPECT_TRUE(e[1].listed);
  EXPECT_EQ(e[1].midi_channel, 9);
  EXPECT_EQ(e[1].program, 0);
  EXPECT_EQ(e[1].key, 36);
  EXPECT_EQ(e[2].midi_channel, 1);
  EXPECT_EQ(e[2].program, 33);
  EXPECT_EQ(e[2].key, -1);
  EXPECT_EQ(e[5].midi_channel, 3);
  EXPECT_EQ(e[5].program, 49);
  EXPECT_EQ(e[255].key, 127);
  for (int i : {0, 3, 4, 6, 254}) EXPECT_FALSE(e[i].listed) << i;
}

TEST(InstrumentSection, BadLinesWarnWithTheirLineAndChangeNothing) {
  // Each value is tried just outside its range, then a line that lacks its program. In "3,x,1" the
  // x reads as 120 - 48 = 72, which is no MIDI channel, so the range warning covers it.
  const Read r = read("[instruments]\ninstrument=0,1,1\ninstrument=256,1,1\ninstrument=1,17,1\ninstrument=1,0,1\n"
                      "instrument=1,1,0\ninstrument=1,1,129\ninstrument=1,1,1,128\ninstrument=1,1\nsample=1,1,1\n"
                      "instrument = 1,1,1\ninstrument=3,x,1\n");
  const std::string range =
      "instrument must be 1 to 255, MIDI channel 1 to 16, program 1 to 128 and key 0 to 127; line ignored";
  EXPECT_EQ(r.warnings,
            "kelvano.ini:2: \"instrument=0,1,1\": " + range + "\n"
            "kelvano.ini:3: \"instrument=256,1,1\": " + range + "\n"
            "kelvano.ini:4: \"instrument=1,17,1\": " + range + "\n"
            "kelvano.ini:5: \"instrument=1,0,1\": " + range + "\n"
            "kelvano.ini:6: \"instrument=1,1,0\": " + range + "\n"
            "kelvano.ini:7: \"instrument=1,1,129\": " + range + "\n"
            "kelvano.ini:8: \"instrument=1,1,1,128\": " + range + "\n"
            "kelvano.ini:9: \"instrument=1,1\": " + range + "\n"
            "kelvano.ini:10: \"sample=1,1,1\": not an instrument entry; line ignored\n"
            "kelvano.ini:11: \"instrument = 1,1,1\": not an instrument entry; line ignored; no spaces may stand "
            "around \"=\" or \",\"\n"
            "kelvano.ini:12: \"instrument=3,x,1\": " + range + "\n");
  // Refused lines must not set the flag that says an instrument is listed.
  EXPECT_FALSE(r.settings.instruments.any);
}

TEST(InstrumentSection, AbsentOrEmptyListsNothing) {
  // A header in a comment or after an entry is passed over without a word here: that warning comes
  // from warn_section_slips, which read does not call.
  for (const char* text : {"[channels]\n", "[instruments]\n", "[instruments]\n; nothing yet\n", "; [instruments]\ninstrument=1,1,1\n",
                           "channel=1,2[instruments]\ninstrument=1,1,1\n"}) {
    const Read r = read(text);
    EXPECT_FALSE(r.settings.instruments.any) << text;
    EXPECT_EQ(r.warnings, "") << text;
  }
}

TEST(InstrumentSection, TransposeLinesMoveListedAndUnlistedInstruments) {
  // Both signs are accepted, and the last line for an instrument counts, so 3 ends at -5. A
  // transpose is kept apart from listing: instrument 3 is moved but not listed, while 4 is both.
  const Read r = read("[instruments]\ntranspose=3,7\ntranspose=3,-5\ntranspose=+4,+12\ntranspose=255,-127\n"
                      "transpose=9,0\ninstrument=4,2,1\n");
  const auto& e = r.settings.instruments.entries;
  EXPECT_EQ(r.warnings, "");
  EXPECT_EQ(e[3].transpose, -5);
  EXPECT_FALSE(e[3].listed);
  EXPECT_EQ(e[4].transpose, 12);
  EXPECT_TRUE(e[4].listed);
  EXPECT_EQ(e[255].transpose, -127);
  EXPECT_TRUE(r.settings.instruments.any_moved);

  // A transpose of 0, even one that replaces another, moves nothing.
  EXPECT_FALSE(read("[instruments]\ntranspose=9,0\n").settings.instruments.any_moved);
  EXPECT_FALSE(read("[instruments]\ntranspose=9,5\ntranspose=9,-0\n").settings.instruments.any_moved);
}

TEST(InstrumentSection, BadTransposeLinesWarnAndChangeNothing) {
  // Semitones are parsed strictly, unlike the values that turn letters into digits: "x", "--2",
  // "1e1" and a number too long for an integer are all refused, and so is a third value.
  const Read r = read("[instruments]\ntranspose=0,1\ntranspose=256,1\ntranspose=1,128\ntranspose=1,-128\n"
                      "transpose=1\ntranspose=1,2,3\ntranspose=1,x\ntranspose=1,--2\ntranspose=1,1e1\n"
                      "transpose=1,99999999999999999999\ntranspose=1, 2\n");
  const std::string range = "instrument must be 1 to 255 and semitones -127 to 127; line ignored";
  std::string expected;
  const char* lines[] = {"transpose=0,1",  "transpose=256,1", "transpose=1,128", "transpose=1,-128",
                         "transpose=1",    "transpose=1,2,3", "transpose=1,x",   "transpose=1,--2",
                         "transpose=1,1e1", "transpose=1,99999999999999999999"};
  int number = 2;
  for (const char* line : lines)
    expected += "kelvano.ini:" + std::to_string(number++) + ": \"" + line + "\": " + range + "\n";
  expected += "kelvano.ini:12: \"transpose=1, 2\": " + range + "; no spaces may stand around \"=\" or \",\"\n";
  EXPECT_EQ(r.warnings, expected);
  EXPECT_FALSE(r.settings.instruments.any_moved);
  EXPECT_EQ(r.settings.instruments.entries[1].transpose, 0);
}

TEST(InstrumentSection, DrumLinesGiveAKitsNotesTheirKeys) {
  // The second line for note 60 replaces the first, giving key 35. "drum=4,0,0" uses the lowest
  // note and key, so 0 has to be told apart from "no key". In the last line x reads as 72, a note
  // in range, yet the line is refused because it was not a number.
  const Read r = read("[instruments]\ndrum=3,60,36\nDRUM=3,62,38\ndrum=3,60,35\ndrum=255,119,127\ndrum=4,0,0\n"
                      "drum=0,60,36\ndrum=256,60,36\ndrum=3,120,36\ndrum=3,60,128\ndrum=3,60\ndrum=3,60,36,1\n"
                      "drum=3,x,36\n");
  const std::string range = "instrument must be 1 to 255, note 0 to 119 and key 0 to 127; line ignored";
  EXPECT_EQ(r.warnings, "kelvano.ini:7: \"drum=0,60,36\": " + range + "\n"
                        "kelvano.ini:8: \"drum=256,60,36\": " + range + "\n"
                        "kelvano.ini:9: \"drum=3,120,36\": " + range + "\n"
                        "kelvano.ini:10: \"drum=3,60,128\": " + range + "\n"
                        "kelvano.ini:11: \"drum=3,60\": " + range + "\n"
                        "kelvano.ini:12: \"drum=3,60,36,1\": " + range + "\n"
                        "kelvano.ini:13: \"drum=3,x,36\": \"x\" is not a number and was read as 72; line ignored\n");
  const auto& kits = r.settings.instruments.kits;
  // Only good lines create a kit, so instruments 0 and 256 add none and three remain: 3, 4 and
  // 255.
  ASSERT_EQ(kits.size(), 3u);
  EXPECT_EQ(kits.at(3)[60], 35);
  EXPECT_EQ(kits.at(3)[62], 38);
  // A note that the kit doesn't name holds -1.
  EXPECT_EQ(kits.at(3)[61], -1);
  EXPECT_EQ(kits.at(255)[119], 127);
  EXPECT_EQ(kits.at(4)[0], 0);
  EXPECT_TRUE(r.settings.instruments.entries[3].kit);
  // Drum lines mark the entry as a kit without listing the instrument, so code that looks at the
  // listed flag or at any does not see it.
  EXPECT_FALSE(r.settings.instruments.entries[3].listed);
  EXPECT_FALSE(r.settings.instruments.any);
}

// Both the keys and the values ignore case, and the last good line for a key decides.
TEST(SoundSection, SwitchesAndTheirWarnings) {
  EXPECT_TRUE(read("[sound]\nbends=return\n").settings.sound.bends_return);
  EXPECT_TRUE(read("[SOUND]\nBends=RETURN\n").settings.sound.bends_return);
  EXPECT_FALSE(read("[sound]\nbends=return\nbends=stay\n").settings.sound.bends_return);
  EXPECT_FALSE(read("[sound]\n").settings.sound.bends_return);
  EXPECT_FALSE(read("; [sound]\nbends=return\n").settings.sound.bends_return);
  const SoundSettings all = read("[sound]\noverlaps=retrigger\nends=sample\nbends=return\n").settings.sound;
  EXPECT_TRUE(all.overlaps_retrigger && all.ends_sample && all.bends_return);
  // Each switch has a value that turns it off again, so a later line can undo an earlier one.
  const SoundSettings back = read("[sound]\noverlaps=retrigger\nends=sample\noverlaps=share\nends=note\n").settings.sound;
  EXPECT_FALSE(back.overlaps_retrigger || back.ends_sample);
  // overlaps takes a third value, which turns retrigger off (the last line counts).
  const SoundSettings merged = read("[sound]\noverlaps=retrigger\noverlaps=Merge\n").settings.sound;
  EXPECT_TRUE(merged.overlaps_merge && !merged.overlaps_retrigger);
  // Share clears merge just as merge clears retrigger, so the two flags are never left on together
  // by these lines.
  EXPECT_FALSE(read("[sound]\noverlaps=merge\noverlaps=share\n").settings.sound.overlaps_merge);
  const SoundSettings notes =
      read("[sound]\nvelocity=volume\nnotemap=instrument\nchannelvolume=velocity\n").settings.sound;
  EXPECT_TRUE(notes.velocity_volume && notes.notemap_instrument && notes.channel_volume_velocity);
  EXPECT_TRUE(reads_note_samples(notes));
  EXPECT_FALSE(read("[sound]\nvelocity=127\nnotemap=pattern\nchannelvolume=controller\n").settings.sound.velocity_volume);

  // The first line sets the switch, and every later line about it is refused, so it must still be
  // on. A wrong value names the choices, while a wrong key is only called no entry; "bends = stay"
  // is the second kind, because its key includes the space.
  const Read bad = read("[sound]\nbends=return\nbends=back\nbend=return\nbends = stay\nbends=\nends=samples\nvelocity=64\n");
  EXPECT_TRUE(bad.settings.sound.bends_return);
  EXPECT_EQ(bad.warnings,
            "kelvano.ini:3: \"bends=back\": bends is stay or return; line ignored\n"
            "kelvano.ini:4: \"bend=return\": not a sound entry; line ignored\n"
            "kelvano.ini:5: \"bends = stay\": not a sound entry; line ignored; no spaces may stand around \"=\" or "
            "\",\"\n"
            "kelvano.ini:6: \"bends=\": bends is stay or return; line ignored\n"
            "kelvano.ini:7: \"ends=samples\": ends is note or sample; line ignored\n"
            "kelvano.ini:8: \"velocity=64\": velocity is 127 or volume; line ignored\n");
}

TEST(MidiSection, TheFormatAndItsWarnings) {
  EXPECT_TRUE(read("[midi]\nformat=1\n").settings.midi.format_1);
  EXPECT_FALSE(read("[midi]\nformat=1\nformat=0\n").settings.midi.format_1);
  // Here the header and the entry are both commented out, so the default format 0 stays.
  EXPECT_FALSE(read("; [midi]\n; format=1\n").settings.midi.format_1);
  // The entry stands under another section, so the [midi] reader does not see it.
  EXPECT_FALSE(read("[sound]\nformat=1\n").settings.midi.format_1);
  const Read bad = read("[midi]\nformat=1\nformat=2\ntracks=1\n");
  EXPECT_TRUE(bad.settings.midi.format_1);
  EXPECT_EQ(bad.warnings,
            "kelvano.ini:3: \"format=2\": format is 0 or 1; line ignored\n"
            "kelvano.ini:4: \"tracks=1\": not a midi entry; line ignored\n");
  // Named after a module, it serves that module alone.
  const IniFile file = config_from_text("kelvano.ini", "[midi song.it]\nformat=1\n");
  std::ostringstream console, warnings;
  // The module's name is matched without regard to case.
  EXPECT_TRUE(read_midi_section(file, "SONG.IT", console, warnings).format_1);
  EXPECT_FALSE(read_midi_section(file, "other.it", console, warnings).format_1);
}

TEST(SongSection, TheLastSubsongLineChoosesAndBadOnesWarn) {
  const Read chosen = read("[song]\nsubsong=3\nSubSong=2\n");
  EXPECT_EQ(chosen.settings.song.number, std::optional<int>(2));
  // The line is kept with its number because its range can't be judged here: a later warning can
  // still quote where the choice was made.
  EXPECT_EQ(chosen.settings.song.where, "kelvano.ini:3: \"SubSong=2\"");
  EXPECT_EQ(chosen.warnings, "");

  // Only a value that isn't a number is refused at this point. The 0 is stored, though songs count
  // from 1.
  const Read bad = read("[song]\nsong=2\nsubsong=two\nsubsong=0\n");
  EXPECT_EQ(bad.warnings,
            "kelvano.ini:2: \"song=2\": not a song entry; line ignored\n"
            "kelvano.ini:3: \"subsong=two\": \"two\" is not a song number; line ignored\n");
  // Out of range only the module can tell: the conversion warns of it.
  EXPECT_EQ(bad.settings.song.number, std::optional<int>(0));

  // A commented header starts no section here, so the number stays unset instead of taking a
  // default.
  EXPECT_FALSE(read("[channels]\n; [song]\nsubsong=2\n").settings.song.number);
}

}  // namespace
}  // namespace kelvano

namespace kelvano {
namespace {

// Runs the header check alone. No entries are applied, so the text returned holds nothing about
// bad values.
std::string slips(const std::string& text) {
  std::ostringstream console, warnings;
  warn_section_slips(config_from_text("kelvano.ini", text), console, warnings);
  return warnings.str();
}

// What once hid a section, or hides one now, is said.
TEST(SectionSlips, UnclosedBracketsBeforeAHeaderAndHeadersInsideEntryLines) {
  EXPECT_EQ(slips("[channels]\n; see [notes\n[instruments]\n"),
            "kelvano.ini:2: \"; see [notes\": a \"[\" without \"]\" on its line; the sections after it are read all "
            "the same\n");
  // The same text passes through read without a warning, so this check is the only one to tell the
  // user that the section is ignored.
  EXPECT_EQ(slips("[channels]\nchannel=1,2[instruments]\ninstrument=1,1,1\n"),
            "kelvano.ini:2: \"channel=1,2[instruments]\": the [instruments] header inside this line is not read: a "
            "section header begins its line\n");
  // The warning names the kind of section, [song], and leaves out the module's name.
  EXPECT_EQ(slips("[channels]\nchannel=1,2[song pingus-1.it]\n"),
            "kelvano.ini:2: \"channel=1,2[song pingus-1.it]\": the [song] header inside this line is not read: a "
            "section header begins its line\n");
  // Nothing to say: a comment that names a section, an unclosed "[" after every header.
  for (const char* text : {"[channels]\n; under a [song] header\n[song]\n", "[channels]\n[song]\n; [x\n", "[channels]\n; [x\n"})
    EXPECT_EQ(slips(text), "") << text;
}

// Headers that do not say what they seem to: each warned with its line and
// what is meant.
TEST(SectionSlips, HeadersThatMissWhatTheyMean) {
  struct Case {
    std::string text;
    std::string said;
  };
  // A near miss is recognised with or without a module's name, and the message repeats the header
  // in the user's own spelling. Repeats are found without regard to case, so [SOUND] counts as a
  // second [sound]. The last case shows what must stay silent: [notes] and [io] are not close to a
  // known name, and "a.it" and "x/a.it" are different names.
  const Case cases[] = {
      {"[channels]\n[sounds]\nbends=return\n",
       "kelvano.ini:2: \"[sounds]\": kelvano reads no [sounds] section: [sound] is meant, and this one is not read\n"},
      {"[channels]\n[Instrument pingus-1.it]\n",
       "kelvano.ini:2: \"[Instrument pingus-1.it]\": kelvano reads no [Instrument] section: [instruments] is meant, "
       "and this one is not read\n"},
      {"[channels]\n[instruments\ninstrument=1,1,1\n",
       "kelvano.ini:2: \"[instruments\": a header without its \"]\": the [instruments] section it begins is not read\n"},
      {"[channels]\n[instruments pingus-1]\n",
       "kelvano.ini:2: \"[instruments pingus-1]\": a section named after a module names its file as the command line "
       "does, with its extension (as [instruments pingus-1.it]); this one serves no module\n"},
      {"[channels]\n[sound]\nbends=return\n[SOUND]\nends=sample\n",
       "kelvano.ini:4: \"[SOUND]\": a second [SOUND] section: only the first, at line 2, is read\n"},
      {"[channels]\n[song a.it]\n[song a.it]\n",
       "kelvano.ini:3: \"[song a.it]\": a second [song a.it] section: only the first, at line 2, is read; modules of "
       "one name in two folders take sections named with their paths as typed, as [song folder/a.it]\n"},
      // What is right says nothing: other sections of one's own, named and plain sections of one kind.
      {"[channels]\n[notes]\n[sound a.it]\n[sound]\n[song x/a.it]\n[song]\n[io]\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(slips(c.text), c.said) << c.text;
}

// Warnings count their lines from where the last one stood: a file of many
// slips is read in linear time, and every line number is right.
TEST(SectionSlips, ManySlipsKeepTheirLineNumbers) {
  std::string text = "[channels]\n";
  for (int i = 0; i < 3000; ++i) text += "\nchannel=1,1[sound]\n";
  const std::string said = slips(text);
  // One newline for each slip: none is dropped or reported twice.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 3000);
  EXPECT_NE(said.find("kelvano.ini:6001: \"channel=1,1[sound]\""), std::string::npos);
}

// A section named by the module's path as typed serves it before one named
// by its file name, which serves it before the plain one.
TEST(SectionSlips, SectionsNamedByThePathAsTyped) {
  const IniFile file = config_from_text("kelvano.ini", "[instruments]\ninstrument=1,1,1\n[instruments song.it]\n"
                                                       "instrument=2,2,2\n[instruments y/song.it]\ninstrument=3,3,3\n");
  std::ostringstream console, warnings;
  // Each pair gives the name as typed and the one instrument that should be listed. "x/song.it"
  // has no section of its own path and falls back to the one for its file name.
  for (const auto& [module, listed] : std::vector<std::pair<std::string, int>>{
           {"y/song.it", 3}, {"x/song.it", 2}, {"song.it", 2}, {"other.it", 1}}) {
    InstrumentMap map;
    apply_instrument_section(map, file, module, console, warnings);
    // Exactly one instrument may be listed: the chosen section is read alone and not merged with
    // the less specific ones.
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(map.entries[static_cast<size_t>(i)].listed, i == listed) << module << i;
  }
  EXPECT_EQ(section_name_for("instruments", file, "y/song.it"), "y/song.it");
  EXPECT_EQ(section_name_for("instruments", file, "x/song.it"), "song.it");
  // The choice is made for each kind of section by itself. This text has no [sound] section, so
  // the answer is the empty name, which stands for the plain one.
  EXPECT_EQ(section_name_for("sound", file, "x/song.it"), "");
}

// A warning quotes its line with the line's control characters as "?".
TEST(SectionSlips, QuotedLinesCannotSteerATerminal) {
  // The line holds an escape sequence that would set a terminal's title. The escape and bell bytes
  // become "?", and the printable characters between them stay.
  EXPECT_EQ(read("[instruments]\nins\x1b]0;x\x07trument=1\n").warnings,
            "kelvano.ini:2: \"ins?]0;x?trument=1\": not an instrument entry; line ignored\n");
}

// A section named after a module serves that module alone, in place of the
// plain one; a name with brackets can have none.
TEST(SectionSlips, SectionsNamedAfterAModule) {
  const IniFile file = config_from_text("kelvano.ini", "[instruments]\ninstrument=1,1,1\n[instruments Pingus-1.it]\n"
                                                       "instrument=2,2,2\n");
  std::ostringstream console, warnings;
  // The named section is matched in either case, and the empty name takes the plain one. In
  // "a[b].it" the brackets would break a header, so that module also falls back.
  for (const auto& [module, listed] : std::vector<std::pair<std::string, int>>{
           {"pingus-1.it", 2}, {"PINGUS-1.IT", 2}, {"pingus-2.it", 1}, {"", 1}, {"a[b].it", 1}}) {
    InstrumentMap map;
    apply_instrument_section(map, file, module, console, warnings);
    EXPECT_TRUE(map.entries[static_cast<size_t>(listed)].listed) << module;
    // Instruments 1 and 2 each stand in one of the two sections, so 3 - listed is the one that
    // must be absent.
    EXPECT_FALSE(map.entries[static_cast<size_t>(3 - listed)].listed) << module;
  }
  EXPECT_EQ(module_file_name("music/folder/song.it"), "song.it");
  EXPECT_EQ(warnings.str(), "");
}

// Numbers past 65535 wrap in the channel section, with a warning, and are out
// of range in the others.
TEST(SectionNumbers, PastTheSixteenBitsOfTheirReader) {
  // Each value would be valid if it wrapped at 65536: instrument 1, channel 10, program 1 and key
  // 36. The four lines must be refused instead, with a warning each. The song number is kept whole
  // and gives no warning, so it is 65538 and not 2.
  const Read r = read("[instruments]\ninstrument=65537,1,1\ninstrument=1,65546,1\ninstrument=1,1,65537\n"
                      "instrument=1,1,1,65572\n[song]\nsubsong=65538\n");
  EXPECT_FALSE(r.settings.instruments.any);
  EXPECT_EQ(std::count(r.warnings.begin(), r.warnings.end(), '\n'), 4) << r.warnings;
  EXPECT_EQ(r.settings.song.number, std::optional<int>(65538));
  // 65537 - 65536 = 1, a valid tracker channel, so without this text nothing would show that the
  // number was misread.
  EXPECT_EQ(misread_values("channel=65537,2", 2),
            "\"65537\" is not a number below 65536 and was read as 1");
}

}  // namespace
}  // namespace kelvano
