// kelvano-instruments as a user runs it, and the map it makes as kelvano plays it.
#include <fcntl.h>

#include <set>

#include "band_song.h"
#include "support/e2e.h"
#include "support/soundfont_check.h"
#include "support/events.h"

namespace kelvano::testing {
namespace {

struct Instruments : E2e {
  RunResult suggest(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {KELVANO_INSTRUMENTS_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(dir.path, argv);
  }
};

TEST_F(Instruments, BadInputIsSaidOnStandardErrorWithStatusOne) {
  std::filesystem::remove(dir / "kelvano.ini");  // needs none
  write_text(dir / "notes.txt", "IMPX");
  const std::string usage =
      "usage: kelvano-instruments <module.it>\n       kelvano-instruments --named <module.it>...\n"
      "       kelvano-instruments --soundfont <file.sf2> <module.it>\n       kelvano-instruments --help | --version\n";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, usage},
      {{"a.it", "b.it"}, usage},
      {{"missing.it"}, "kelvano-instruments: missing.it: no readable file of that name (No such file or directory)\n"},
      {{"."}, "kelvano-instruments: .: no readable file of that name (a folder, not a module)\n"},
      {{"notes.txt"}, "kelvano-instruments: notes.txt: not an Impulse Tracker module\n"},
      {{"--named"}, usage},
      {{"--name", "a.it"}, usage},
      {{"--help", "a.it"}, usage},
      {{"--named", "missing.it"},
       "kelvano-instruments: missing.it: no readable file of that name (No such file or directory)\n"},
  };
  for (const auto& [args, said] : cases) {
    const RunResult r = suggest(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, said);
  }
  // A full disk is said, not only the status.
  write_module("song.it", small_song());
  const RunResult full = run_program(dir.path, {KELVANO_INSTRUMENTS_BINARY, "song.it"}, [] {
    const int fd = ::open("/dev/full", O_WRONLY);
    ::dup2(fd, 1);
  });
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "kelvano-instruments: cannot write the sections to standard output: No space left on device\n");
}

// --soundfont: the module's own SoundFont, whole and loaded by fluidsynth with
// no warning, and the sections that play with it: programs at the presets'
// places, no transpose, no drum keys, no notemap=.
TEST_F(Instruments, TheModulesOwnSoundFontAndTheSectionsThatPlayWithIt) {
  write_module("band.it", itbuild::band_song());
  const RunResult r = suggest({"--soundfont", "band.sf2", "band.it"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("; Each plays its own samples from the SoundFont band.sf2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("instrument=1,"), std::string::npos);
  for (const char* absent : {"transpose=", "drum=", "notemap="}) EXPECT_EQ(r.out.find(absent), std::string::npos) << absent;
  EXPECT_EQ(soundfont_problem(read_bytes(dir / "band.sf2")), "");
  write_text(dir / "kelvano.ini", "[channels]\n" + r.out);
  ASSERT_EQ(run_program(dir.path, {KELVANO_BINARY, "band.it", "band.mid"}).status, 0);
  const RunResult played = run_program(dir.path, {"/usr/bin/fluidsynth", "-ni", "-F", "band.wav", "band.sf2", "band.mid"});
  EXPECT_EQ(played.status, 0);
  for (const std::string& said : {played.out, played.err}) {
    EXPECT_EQ(said.find("warning"), std::string::npos) << said;
    EXPECT_EQ(said.find("error"), std::string::npos) << said;
  }
  // The module itself is never the SoundFont's target.
  const std::vector<uint8_t> module = read_bytes(dir / "band.it");
  const RunResult refused = suggest({"--soundfont", "band.it", "band.it"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("holds a module"), std::string::npos) << refused.err;
  EXPECT_EQ(read_bytes(dir / "band.it"), module);
}

TEST_F(Instruments, HelpAndVersion) {
  RunResult r = suggest({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "kelvano-instruments 1.0.0\n");
  r = suggest({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("kelvano-instruments prints the sections of kelvano.ini")) << r.out;
  EXPECT_NE(r.out.find("--named"), std::string::npos);
  EXPECT_EQ(r.err, "");
}

// Several modules named at once: each one's sections after its file name, or
// after its path as typed where two share a file name; kelvano then finds each.
TEST_F(Instruments, ModulesOfOneNameInTwoFoldersGetSectionsOfTheirPaths) {
  std::filesystem::create_directory(dir / "x");
  std::filesystem::create_directory(dir / "y");
  write_module("x/song.it", small_song());
  write_module("y/song.it", small_song());
  write_module("other.it", small_song());
  const RunResult r = suggest({"--named", "x/song.it", "y/song.it", "other.it"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* header : {"\n[instruments x/song.it]\n", "\n[sound y/song.it]\n", "\n[instruments other.it]\n"})
    EXPECT_NE(r.out.find(header), std::string::npos) << header;
  EXPECT_EQ(r.out.find("[instruments song.it]"), std::string::npos);
  // y's printed [midi] section made a file of tracks, as its comment says.
  std::string sections = r.out;
  const size_t comment = sections.find("; format=1\n", sections.find("[midi y/song.it]\n"));
  ASSERT_NE(comment, std::string::npos) << sections;
  sections.erase(comment, 2);
  write_text(dir / "kelvano.ini", "[channels]\n" + sections);
  const RunResult x = run("x/song.it", "x.mid");
  const RunResult y = run("y/song.it", "y.mid");
  ASSERT_EQ(x.status, 0) << x.err;
  ASSERT_EQ(y.status, 0) << y.err;
  EXPECT_EQ(x.err, "");
  EXPECT_EQ(read_bytes(dir / "x.mid")[9], 0);  // format 0
  EXPECT_EQ(read_bytes(dir / "y.mid")[9], 1);  // the section named after y's path
}

struct Played {
  std::set<std::pair<int, int>> notes;     // (MIDI channel, key) of the note-ons
  std::vector<std::pair<int, int>> programs;  // (MIDI channel, program byte), in file order
};

Played played(const std::vector<uint8_t>& file) {
  Played p;
  for (const Event& e : events_of(file, PROLOGUE_SIZE)) {
    if ((e.bytes[0] & 0xF0) == 0x90) p.notes.insert({e.bytes[0] & 0x0F, e.bytes[1]});
    if ((e.bytes[0] & 0xF0) == 0xC0) p.programs.push_back({e.bytes[0] & 0x0F, e.bytes[1]});
  }
  return p;
}

// The 16-bit samples fluidsynth renders of a MIDI file, or nothing without it.
std::optional<std::string> rendered(const std::filesystem::path& dir, const std::string& midi) {
  const std::string soundfont = SOUNDFONT;
  if (!std::filesystem::exists("/usr/bin/fluidsynth") || !std::filesystem::exists(soundfont)) return std::nullopt;
  const RunResult r =
      run_program(dir, {"/usr/bin/fluidsynth", "-ni", "-q", "-F", "out.raw", "-T", "raw", "-r", "22050", soundfont, midi});
  EXPECT_EQ(r.status, 0) << r.err;
  std::ifstream in(dir / "out.raw", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Instruments, TheSuggestedMapGivesDrumsBassAndLeadTheirChannelsKeysAndPrograms) {
  write_module("band.it", itbuild::band_song());
  const RunResult suggested = suggest({"band.it"});
  ASSERT_EQ(suggested.status, 0) << suggested.err;
  EXPECT_EQ(suggested.err, "");
  EXPECT_EQ(suggested.out.rfind("\n[instruments]\n", 0), 0u) << suggested.out;

  ASSERT_EQ(run("band.it", "plain.mid").status, 0);
  write_text(dir / "kelvano.ini", "[channels]\n" + suggested.out);
  const RunResult mapped = run("band.it", "mapped.mid");
  ASSERT_EQ(mapped.status, 0) << mapped.out;
  EXPECT_EQ(mapped.err, "");
  EXPECT_EQ(midi_complaint(dir / "mapped.mid"), "");

  // Kick and snare on the percussion channel with their keys; bass (program
  // 34) and lead synth (81) on the first two melodic channels.
  const Played p = played(read_bytes(dir / "mapped.mid"));
  const std::set<std::pair<int, int>> notes = {{9, 36}, {9, 38}, {0, 36}, {0, 43}, {1, 60}, {1, 62},
                                               {1, 64}, {1, 67}, {1, 71}, {1, 72}};
  EXPECT_EQ(p.notes, notes);
  EXPECT_EQ(p.programs, (std::vector<std::pair<int, int>>{{0, 33}, {1, 80}, {9, 0}}));
  EXPECT_TRUE(played(read_bytes(dir / "plain.mid")).programs.empty());

  // Appended (>>) to a configuration whose last line has no line end, the
  // section still begins its own line.
  write_text(dir / "kelvano.ini", "[channels]\nchannel=64,16" + suggested.out);
  const RunResult appended = run("band.it", "appended.mid");
  EXPECT_EQ(appended.err, "");
  EXPECT_EQ(read_bytes(dir / "appended.mid"), read_bytes(dir / "mapped.mid"));

  const std::optional<std::string> plain_sound = rendered(dir.path, "plain.mid");
  if (!plain_sound) GTEST_SKIP() << "no fluidsynth or sound font to render with";
  const std::optional<std::string> mapped_sound = rendered(dir.path, "mapped.mid");
  EXPECT_GT(plain_sound->size(), 22050u);
  EXPECT_NE(*plain_sound, *mapped_sound);
}


// A folder's modules, each with its sections: --named prints them headed by
// the module's file name, and each module takes its own; a plain section that
// names instruments a module lacks is said to be another module's.
TEST_F(Instruments, NamedSectionsServeTheirModuleAlone) {
  write_module("band.it", itbuild::band_song());
  itbuild::ModuleSpec other = small_song();
  other.flags |= 0x04;  // instruments
  other.instrument_count = 1;
  other.instrument_names = {"flute"};
  other.patterns[0].row_cells[0][0].instrument = 1;
  write_module("Other.IT", other);
  std::string config = "[channels]\n";
  for (const char* module : {"band.it", "Other.IT"}) {
    const RunResult suggested = suggest({"--named", module});
    ASSERT_EQ(suggested.status, 0) << suggested.err;
    EXPECT_NE(suggested.out.find(std::string("\n[instruments ") + module + "]\n"), std::string::npos) << suggested.out;
    EXPECT_NE(suggested.out.find(std::string("\n[sound ") + module + "]\n"), std::string::npos) << suggested.out;
    config += suggested.out;
  }
  write_text(dir / "kelvano.ini", config);
  ASSERT_EQ(run("band.it", "band.mid").status, 0);
  EXPECT_EQ(played(read_bytes(dir / "band.mid")).programs, (std::vector<std::pair<int, int>>{{0, 33}, {1, 80}, {9, 0}}));
  // Letter case aside, the name as typed picks the section.
  write_module("other.it", other);
  const RunResult converted = run("other.it", "other.mid");
  ASSERT_EQ(converted.status, 0) << converted.out;
  EXPECT_EQ(converted.err, "");
  const std::vector<std::pair<int, int>> other_programs = played(read_bytes(dir / "other.mid")).programs;
  EXPECT_FALSE(other_programs.empty());
  EXPECT_NE(other_programs, played(read_bytes(dir / "band.mid")).programs);

  // band.it's section left plain: it serves every module, and says so where
  // a module lacks what it names.
  const RunResult plain = suggest({"band.it"});
  write_text(dir / "kelvano.ini", "[channels]\n" + plain.out);
  const RunResult foreign = run("Other.IT", "foreign.mid");
  EXPECT_EQ(foreign.status, 0);
  EXPECT_NE(foreign.err.find("kelvano.ini:3: the [instruments] section names instrument "), std::string::npos)
      << foreign.err;
  EXPECT_NE(foreign.err.find(": it may be another module's (a section headed \"[instruments Other.IT]\" serves that "
                             "module alone)\n"),
            std::string::npos)
      << foreign.err;
  EXPECT_EQ(run("band.it", "band2.mid").err, "");

  // A name with a bracket can head no section: the sections printed are plain.
  write_module("odd[1].it", other);
  const RunResult odd = suggest({"--named", "odd[1].it"});
  EXPECT_EQ(odd.status, 0);
  EXPECT_EQ(odd.out.rfind("\n[instruments]\n", 0), 0u) << odd.out;
  EXPECT_NE(odd.err.find("odd[1].it: a section cannot be named after it"), std::string::npos) << odd.err;
}

}  // namespace
}  // namespace kelvano::testing
