// The run as a user sees it: what is printed, the exit status and the files left.
#include "modbuild.h"
#include "support/e2e.h"
#include "support/midi_check.h"

namespace kelvano::testing {
namespace {

using Files = std::vector<std::string>;

// A bare run has nothing to convert, so the usage page is followed by the error line and the
// status is 1, unlike the help keywords, which end with 0.
TEST_F(E2e, NoArgumentShowsUsageAndFails) {
  const RunResult r = run();
  EXPECT_EQ(r.out, banner() + "\n" + page_text(PAGE_USAGE) + "\nError: No given params\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(E2e, KeywordsShowTheirPage) {
  // Each page answers to a letter with or without a slash, and letter case makes no difference;
  // the help page also has the words "help" and "HLP".
  const std::pair<const char*, Page> cases[] = {{"help", PAGE_H}, {"HLP", PAGE_H}, {"/h", PAGE_H}, {"h", PAGE_H},
                                                {"/C", PAGE_C},   {"c", PAGE_C},   {"/i", PAGE_I}, {"I", PAGE_I}};
  for (auto [keyword, page] : cases) {
    const RunResult r = run(keyword);
    EXPECT_EQ(r.out, banner() + "\n" + page_text(page)) << keyword;
    EXPECT_EQ(r.status, 0);
  }
  // Showing a page leaves nothing behind: the folder still holds just the kelvano.ini it had
  // before the runs.
  EXPECT_EQ(names_in(dir.path), Files{"kelvano.ini"});
}

// The cases fix the order of the checks. Three arguments are refused before "help" is looked at,
// and a keyword counts only when it stands alone: "/H" with a second argument is taken for an
// input file and not found.
TEST_F(E2e, FatalErrorsOfTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // An IT module begins with "IMPM". This file differs in the fourth letter alone, so comparing
  // fewer than four bytes would let it through.
  write_text(dir / "notes.txt", "IMPX not a module");
  std::filesystem::create_directory(dir / "folder");
  const Case cases[] = {
      {{"a", "b", "c"}, "Cannot converting 3 files or more"},
      {{"help", "b", "c"}, "Cannot converting 3 files or more"},
      {{"/X"}, "File not found"},
      {{"--help"}, "File not found"},
      {{"/H", "out.mid"}, "File not found"},
      {{"folder"}, "File not found"},
      {{"notes.txt"}, "This is not a IT file format"},
      {{"notes.txt", "out.mid"}, "This is not a IT file format"},
  };
  for (const Case& c : cases) {
    // The cases hold one to three arguments, so the command line is assembled here, with the
    // program itself in front.
    std::vector<std::string> argv = {KELVANO_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const RunResult r = run_program(dir.path, argv);
    EXPECT_EQ(r.out, banner() + "\nError: " + c.message + "\n") << c.args[0];
    EXPECT_EQ(r.status, 1);
  }
  // No out.mid may appear, even in the cases that name it as the target. The expected names stand
  // in sorted order.
  EXPECT_EQ(names_in(dir.path), (Files{"folder", "kelvano.ini", "notes.txt"}));
}

// Every failure says why on standard error, naming the file; standard output
// keeps its line.
TEST_F(E2e, FailuresSayWhyOnStandardError) {
  std::filesystem::create_directory(dir / "folder");
  write_text(dir / "song.xm", "Extended Module: a song");
  // The tag "SCRM" sits at offset 44 and takes the last four of the 48 bytes, so the file is just
  // long enough for its format to be recognised.
  std::string s3m(48, '\0');
  s3m.replace(44, 4, "SCRM");
  write_text(dir / "song.s3m", s3m);
  // A ProTracker tag lies at offset 1080, behind the title, sample and order tables, so 1084 bytes
  // is the shortest file that can show it.
  std::string mod(1084, '\0');
  mod.replace(1080, 4, "M.K.");
  write_text(dir / "song.mod", mod);
  // This ending is expected for names that begin with two dashes and do not exist; plain
  // missing.it gets the system's reason alone.
  const std::string options = "; kelvano takes no options (\"kelvano H\" shows its help, \"man kelvano\" tells more)";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"missing.it"}, "kelvano: missing.it: No such file or directory\n"},
      {{"folder"}, "kelvano: folder: a folder, not a module\n"},
      {{"--help"}, "kelvano: --help: No such file or directory" + options + "\n"},
      {{"--version", "out.mid"}, "kelvano: --version: No such file or directory" + options + "\n"},
      {{"song.xm"}, "kelvano: song.xm holds a FastTracker 2 module, which kelvano converts where kelvano.ini "
                    "asks for it: put the line \"formats=xm\" under an \"[input]\" header\n"},
      {{"song.s3m"}, "kelvano: song.s3m holds a Scream Tracker 3 module, which kelvano converts where kelvano.ini "
                     "asks for it: put the line \"formats=s3m\" under an \"[input]\" header\n"},
      {{"song.mod"}, "kelvano: song.mod holds a ProTracker module, which kelvano converts where kelvano.ini asks "
                     "for it: put the line \"formats=mod\" under an \"[input]\" header\n"},
  };
  for (const auto& [args, said] : cases) {
    std::vector<std::string> argv = {KELVANO_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult r = run_program(dir.path, argv);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err, said) << args[0];
  }
  // From here the input is a good module, so the failures can come from the target alone.
  write_module("song.it", small_song());
  const std::pair<std::string, std::string> targets[] = {
      {"folder", "kelvano: folder is a folder; name a file to write\n"},
      {"missing/out.mid", "kelvano: cannot create missing/out.mid: its folder missing: No such file or directory\n"},
      {"song.it/out.mid", "kelvano: cannot create song.it/out.mid: song.it is not a folder\n"},
  };
  // The three targets fail for different reasons: one is itself a folder, one lies in a folder
  // that does not exist, and one has a regular file where a folder is needed. Standard output has
  // the same last line for all three, and standard error tells them apart.
  for (const auto& [target, said] : targets) {
    const RunResult r = run("song.it", target);
    EXPECT_TRUE(r.out.ends_with("\nError: Cannot create MIDI file\n")) << target;
    EXPECT_EQ(r.err, said) << target;
  }
}

// A module of another format converts where kelvano.ini asks for its format,
// by what it holds whatever its name; without the line it gets the IT error.
TEST_F(E2e, OtherFormatsConvertWhereKelvanoIniAsks) {
  // The smallest useful tune: one cell plays sample 1 at the period of key 60, and effect C with
  // 0x20 sets the volume to 32 of 64. Without a note there would be nothing to convert.
  modbuild::ModTune tune;
  tune.patterns = {{{0, 0, modbuild::period_of(60), 1, 0xC, 0x20}}};
  tune.samples = {{"tone", std::vector<int8_t>(64, 40)}};
  const std::vector<uint8_t> bytes = modbuild::build_mod(tune);
  // The name says IT while the bytes are ProTracker, so a program that went by the extension would
  // fail here.
  write_text(dir / "tune.it", std::string(bytes.begin(), bytes.end()));
  RunResult r = run("tune.it", "tune.mid");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with("\nError: This is not a IT file format\n")) << r.out;
  EXPECT_NE(r.err.find("\"formats=mod\" under an \"[input]\" header"), std::string::npos) << r.err;
  // The value is a comma-separated list in which spaces and letter case do not matter. The
  // [channels] header has to stay, because a configuration without it ends the run with error 203.
  write_text(dir / "kelvano.ini", "[channels]\n[input]\nformats=xm, MOD\n");
  r = run("tune.it", "tune.mid");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nProTracker module\n-----"), std::string::npos) << r.out;
  EXPECT_EQ(midi_file_problem(read_bytes(dir / "tune.mid")), "");
  // kelvano-instruments reads it, and prints the line.
  const RunResult suggested = run_program(dir.path, {KELVANO_INSTRUMENTS_BINARY, "tune.it"});
  EXPECT_EQ(suggested.status, 0);
  EXPECT_NE(suggested.out.find("\n[input]\n; kelvano reads this ProTracker module where asked:\nformats=mod\n"),
            std::string::npos) << suggested.out;
  // An unknown format name is reported with the names that are accepted. As it admits no format,
  // the same file is refused again.
  write_text(dir / "kelvano.ini", "[channels]\n[input]\nformats=amiga\n");
  r = run("tune.it", "tune.mid");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\"amiga\" is not a format kelvano reads (mod, s3m, xm)"), std::string::npos) << r.err;
}

// A target that holds a module of any tracker format is not replaced.
TEST_F(E2e, ModulesOfEveryTrackerFormatAreNeverReplaced) {
  write_module("song.it", small_song());
  // Here the tag is "8CHN", the eight-channel variant, so the protection must know more ProTracker
  // tags than "M.K.".
  std::string mod(1084, 'm');
  mod.replace(1080, 4, "8CHN");
  const std::pair<std::string, std::string> held[] = {
      {"b.xm", "Extended Module: b"}, {"b.mod", mod}, {"b.s3m", std::string(44, 's') + "SCRM"}};
  for (const auto& [name, bytes] : held) {
    write_text(dir / name, bytes);
    // The source converts without trouble elsewhere, so what the target holds is the one reason to
    // stop.
    const RunResult r = run("song.it", name);
    EXPECT_EQ(r.out, banner() + "\nError: MIDI file would replace an IT file\n") << name;
    EXPECT_NE(r.err.find(name + " holds a "), std::string::npos) << r.err;
    // The bytes are read back because the error line alone would not show that the target was left
    // untouched before the refusal.
    const std::vector<uint8_t> after = read_bytes(dir / name);
    EXPECT_EQ(std::string(after.begin(), after.end()), bytes) << name;
  }
}

// A module cut short converts as far as it goes and says what it lacks.
TEST_F(E2e, ACutModuleSaysWhatIsMissing) {
  itbuild::ModuleSpec tune = small_song();
  const std::vector<uint8_t> whole = itbuild::build_module(tune);
  write_module("whole.it", tune);
  // The whole module must convert in silence first; otherwise the messages below could not be put
  // down to the cut.
  EXPECT_EQ(run("whole.it", "whole.mid").err, "");
  // Eight bytes off the end reach into pattern data, which is why the message must mention a
  // pattern. A change in the order in which the builder lays out its parts could break this.
  const std::vector<uint8_t> part(whole.begin(), whole.end() - 8);
  ASSERT_TRUE(itbuild::write_file((dir / "cut.it").string(), part));
  const RunResult r = run("cut.it", "cut.mid");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.err.find("kelvano: cut.it is cut short at " + std::to_string(part.size()) + " bytes, and past its end lie "),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("pattern"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the song is converted as far as the file holds it"), std::string::npos) << r.err;
  // The fixed IT header is 192 bytes long, so 100 bytes end inside it and the rest of the header
  // is reported as missing.
  const std::vector<uint8_t> tiny(whole.begin(), whole.begin() + 100);
  ASSERT_TRUE(itbuild::write_file((dir / "tiny.it").string(), tiny));
  EXPECT_NE(run("tiny.it", "tiny.mid").err.find("is cut short at 100 bytes, and past its end lie the rest of its header"),
            std::string::npos);
}

// The configuration is read before the arguments are acted on, so even "help" ends with the
// configuration error instead of its page.
TEST_F(E2e, ConfigurationFaultsEndTheRunAfterTheBanner) {
  // In the second text the bracket stands in a comment line and is not closed there. That is
  // enough for error 202, although a proper [channels] header follows.
  const std::pair<std::string, std::string> cases[] = {
      {"[other]\n", "[error 203]: (\"channels\") section not found\n"},
      {"; [ oops\n[channels]\n", "[error 202]: (\"channels\") section is not closed\n"},
  };
  for (const auto& [text, line] : cases) {
    write_text(dir / "kelvano.ini", text);
    const RunResult r = run("help");
    EXPECT_EQ(r.out, banner() + line);
    EXPECT_EQ(r.status, 1);
  }
  std::filesystem::remove(dir / "kelvano.ini");
  // With no argument either, the missing configuration wins over the usage page.
  RunResult r = run();
  EXPECT_EQ(r.out, banner() + "[error 200]: (\"kelvano.ini\") configuration file not found or renamed\n");
  EXPECT_EQ(r.status, 1);
  // Neither a folder nor a FIFO, whose open would wait for a writer forever.
  std::filesystem::create_directory(dir / "kelvano.ini");
  r = run("help");
  EXPECT_EQ(r.out, banner() + "[error 200]: (\"kelvano.ini\") configuration file not found or renamed\n");
  EXPECT_EQ(r.status, 1);
  std::filesystem::remove(dir / "kelvano.ini");
  ASSERT_EQ(::mkfifo((dir / "kelvano.ini").c_str(), 0644), 0);
  // The alarm is set in the child and survives the exec. If the program did block on opening the
  // FIFO, the signal would end it after 20 seconds and the checks would fail, instead of the whole
  // suite hanging.
  r = run_program(dir.path, {KELVANO_BINARY, "help"}, [] { ::alarm(20); });
  EXPECT_EQ(r.out, banner() + "[error 200]: (\"kelvano.ini\") configuration file not found or renamed\n");
  EXPECT_EQ(r.status, 1);
}

// A kelvano.ini that is there but cannot be read is said to be so, not missing.
TEST_F(E2e, AnUnreadableConfigurationIsNotAMissingOne) {
  // Root reads files whatever their permission bits, so the child must become another user, and
  // only root can make that change.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to a user for whom the file is unreadable";
  // The other user needs search permission on the folder; without it the file could not even be
  // seen to be there, and the message would differ.
  std::filesystem::permissions(dir.path, std::filesystem::perms(0755));
  std::filesystem::permissions(dir / "kelvano.ini", std::filesystem::perms::none);
  const RunResult r = run_program(dir.path, {KELVANO_BINARY, "H"}, [] {
    // The group goes first, since a process that has given up root may no longer change it. Status
    // 125 keeps a failed drop apart from the 1 expected below.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(125);
  });
  // Standard output keeps the wording it has for a missing file; the difference is told on
  // standard error alone.
  EXPECT_EQ(r.out, banner() + "[error 200]: (\"kelvano.ini\") configuration file not found or renamed\n");
  EXPECT_EQ(r.err, "kelvano: kelvano.ini is there but cannot be read: Permission denied\n");
  EXPECT_EQ(r.status, 1);
}

// With no target given, the name is made from the source: the folder is kept, the base name is cut
// to eight characters and the extension becomes .mid, so music/longsongname.it gives
// music/longsong.mid.
TEST_F(E2e, ConversionPrintsItsLinesAndWritesAValidFile) {
  const itbuild::ModuleSpec tune = small_song();
  std::filesystem::create_directory(dir / "music");
  write_module("music/longsongname.it", tune);
  const RunResult r = run("music/longsongname.it");
  EXPECT_EQ(r.out, banner() + "Writing by same name...\n" +
                       "Converting music/longsongname.it -> music/longsong.mid (LFNs not supported)...\n" + DASHES +
                       summary_of(tune) + "Converting pattern: 0 (in order 0)\nConverting pattern: 1 (in order 1)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(names_in(dir / "music"), (Files{"longsong.mid", "longsongname.it"}));
  EXPECT_EQ(midi_complaint(dir / "music/longsong.mid"), "");
}

TEST_F(E2e, TypedOutputNameIsUsedAsItIs) {
  write_module("SONG.IT", small_song());
  // A typed name is neither shortened nor given an extension, and the line about writing by the
  // same name is left out.
  const RunResult r = run("SONG.IT", "out");
  EXPECT_EQ(r.out.find("Writing by same name"), std::string::npos);
  EXPECT_NE(r.out.find("Converting SONG.IT -> out (LFNs not supported)...\n"), std::string::npos);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(names_in(dir.path), (Files{"SONG.IT", "kelvano.ini", "out"}));
  EXPECT_EQ(midi_complaint(dir / "out"), "");
}

// The expected file is built byte by byte, so any change in event order, delta times or header
// fields shows up here, even one that still leaves a valid MIDI file.
TEST_F(E2e, TheFileHoldsExactlyTheSongsEvents) {
  itbuild::ModuleSpec tune;
  tune.song_name = "AB";
  tune.orders = {0};
  itbuild::PatternSpec pattern;
  pattern.rows = 2;
  // Row 0 is empty and row 1 has a note on channel 63, the last one counted from zero. This tests
  // a delay before the first note and the upper end of the channel mapping together.
  pattern.row_cells = {{}, {{.channel = 63, .note = 60, .volume = 64}}};
  tune.patterns = {pattern};
  write_module("t.it", tune);
  ASSERT_EQ(run("t.it").status, 0);
  // The header chunk gives format 0, one track and 120 ticks to the quarter note. The last four
  // zeros are the track length, filled in once the events are known.
  std::vector<uint8_t> expected = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 120, 'M', 'T', 'r', 'k', 0, 0, 0, 0};
  auto add = [&](std::initializer_list<uint8_t> bytes) { expected.insert(expected.end(), bytes); };
  add({0, 0xFF, 0x03, 2, 'A', 'B', 0, 0xFF, 0x02, 24});
  for (char c : std::string("Converted by kelvano 1.0")) expected.push_back(static_cast<uint8_t>(c));
  // A text event holding a single line feed, then the tempo: 0x075300 is 480000 microseconds to
  // the quarter note, which is 125 beats a minute.
  add({0, 0xFF, 0x01, 1, 0x0A, 0, 0xFF, 0x51, 3, 0x07, 0x53, 0x00});
  // Every tracker channel gets its own pan event (controller 10), four to a MIDI channel: 0 to 3
  // go to 0xB0 and 60 to 63 to 0xBF. That is why the note on channel 63 uses 0x9F and 0x8F.
  for (int ch = 0; ch < 64; ++ch) add({0, static_cast<uint8_t>(0xB0 + ch / 4), 10, 63});
  // Row 1 of 30 ticks: note-off of key 0, note-on, the channel's first volume.
  add({30, 0x8F, 0, 0, 0, 0x9F, 60, 127, 0, 0xBF, 7, 126});
  // The note is released when row 1 ends, 30 ticks after it began, and the end-of-track event
  // follows at once.
  add({30, 0x8F, 60, 0, 0, 0xFF, 0x2F, 0});
  // The two chunk headers take 14 + 8 = 22 bytes, which the track length leaves out. The events
  // come to 322 bytes, or 0x0142, so byte 20 becomes 1 and byte 21 becomes 0x42; the two higher
  // bytes stay zero.
  const uint32_t length = static_cast<uint32_t>(expected.size() - 22);
  expected[20] = static_cast<uint8_t>(length >> 8);
  expected[21] = static_cast<uint8_t>(length);
  EXPECT_EQ(read_bytes(dir / "t.mid"), expected);
  EXPECT_EQ(midi_complaint(dir / "t.mid"), "");
}

TEST_F(E2e, EmptyOrderListConvertsPatternZeroAlone) {
  itbuild::ModuleSpec tune = small_song();
  // Without orders, pattern 0 is converted by itself, and the output stops at the dashes: neither
  // the summary nor a "Converting pattern" line is printed.
  tune.orders = {};
  write_module("e.it", tune);
  RunResult r = run("e.it");
  EXPECT_EQ(r.out, banner() + "Writing by same name...\nConverting e.it -> e.mid (LFNs not supported)...\n" + DASHES);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(midi_complaint(dir / "e.mid"), "");

  // With its cells gone, pattern 0 has nothing to convert. The error comes after the "Converting"
  // line, and no target file may be left.
  tune.patterns[0].row_cells.clear();
  write_module("empty.it", tune);
  r = run("empty.it");
  EXPECT_EQ(r.out, banner() + "Writing by same name...\nConverting empty.it -> empty.mid (LFNs not supported)...\n" +
                       DASHES + "\nError: No data in IT file\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "empty.mid"));
}

TEST_F(E2e, OutOfRangeChannelLinesWarnAndTheRunGoesOn) {
  // The bad line is the second of the file, which is the number the warning must give. Exact
  // comparison of standard error also shows that the valid line after it draws no warning.
  write_text(dir / "kelvano.ini", "[channels]\nchannel=70,1\nchannel=1,10\n");
  write_module("s.it", small_song());
  const RunResult r = run("s.it");
  EXPECT_EQ(r.err, "kelvano.ini:2: \"channel=70,1\": tracker channel must be 1 to 64 and MIDI channel 1 to 16; line ignored\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(midi_complaint(dir / "s.mid"), "");
}

// Two songs: pattern 0, then behind a 255 pattern 1.
itbuild::ModuleSpec two_songs() {
  itbuild::ModuleSpec tune = small_song();
  tune.orders = {0, 255, 1};
  return tune;
}

TEST_F(E2e, FurtherSongsAreNamedAndTheSongSectionChoosesOne) {
  write_module("t.it", two_songs());
  itbuild::ModuleSpec first_part = two_songs();
  first_part.orders = {0};  // the summary counts the entries before the first 255
  // The same head is expected for both songs: even when song 2 is chosen, the summary still
  // describes the part before the first 255.
  const std::string head = banner() + "Writing by same name...\nConverting t.it -> t.mid (LFNs not supported)...\n" +
                           DASHES + summary_of(first_part);
  RunResult r = run("t.it");
  EXPECT_EQ(r.out, head + "Converting pattern: 0 (in order 0)\n");
  EXPECT_EQ(r.err,
            "kelvano: t.it holds more songs than song 1, which this file has; to convert song N, put a line "
            "\"subsong=N\" under a \"[song]\" header in kelvano.ini (kelvano-instruments lists the songs)\n");
  // Kept as the reference: song 2 must differ from it, and the fallback runs must reproduce it
  // byte for byte.
  const std::vector<uint8_t> song_one = read_bytes(dir / "t.mid");

  write_text(dir / "kelvano.ini", "[channels]\n[song]\nsubsong=2\n");
  r = run("t.it");
  // The order number counts from the start of the whole list, separators included: in 0, 255, 1
  // the second song's pattern stands at position 2.
  EXPECT_EQ(r.out, head + "Converting pattern: 1 (in order 2)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(midi_complaint(dir / "t.mid"), "");
  EXPECT_NE(read_bytes(dir / "t.mid"), song_one);

  // Songs are counted from 1, so with two of them 0 and 3 are the nearest wrong values on either
  // side. The warning takes the place of the hint about further songs.
  for (const char* choice : {"subsong=3", "subsong=0"}) {
    write_text(dir / "kelvano.ini", std::string("[channels]\n[song]\n") + choice + "\n");
    r = run("t.it");
    EXPECT_EQ(r.err, "kelvano.ini:3: \"" + std::string(choice) + "\": the module holds 2 songs; song 1 is converted\n");
    EXPECT_EQ(read_bytes(dir / "t.mid"), song_one);
  }

  // Where the module's sections are named after it, so is the header the line suggests.
  write_text(dir / "kelvano.ini", "[channels]\n[sound t.it]\nbends=return\n");
  r = run("t.it");
  EXPECT_EQ(r.err,
            "kelvano: t.it holds more songs than song 1, which this file has; to convert song N, put a line "
            "\"subsong=N\" under a \"[song t.it]\" header in kelvano.ini (kelvano-instruments lists the songs)\n");
}

// A further song plays where song 1, pattern 0 alone, has no data.
TEST_F(E2e, AFurtherSongOfAnEmptyOrderListNeedsNoPatternZero) {
  itbuild::ModuleSpec tune = two_songs();
  // Nothing stands before the 255, so song 1 has an empty order list and falls back to pattern 0,
  // which is emptied next. Song 2 needs pattern 1 alone, found at order 1.
  tune.orders = {255, 1};
  tune.patterns[0].row_cells.clear();
  write_module("e.it", tune);
  const RunResult empty = run("e.it");
  EXPECT_NE(empty.out.find("Error: No data in IT file"), std::string::npos);
  // The error stays; standard error says where the song is.
  EXPECT_EQ(empty.err,
            "kelvano: e.it holds more songs than song 1, which has no data; to convert song N, put a line "
            "\"subsong=N\" under a \"[song]\" header in kelvano.ini (kelvano-instruments lists the songs)\n");
  write_text(dir / "kelvano.ini", "[channels]\n[song]\nsubsong=2\n");
  const RunResult r = run("e.it");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Converting pattern: 1 (in order 1)\n"), std::string::npos);
  EXPECT_EQ(midi_complaint(dir / "e.mid"), "");
}

TEST_F(E2e, BrokenModulesStillGiveValidFiles) {
  std::vector<uint8_t> bytes = itbuild::build_module(small_song());
  // The cuts leave the signature alone, part of the header, one byte more than the 192-byte
  // header, half the file, and all but the last three bytes.
  for (size_t cut : {size_t{4}, size_t{100}, size_t{0xC1}, bytes.size() / 2, bytes.size() - 3}) {
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
    ASSERT_TRUE(itbuild::write_file((dir / "cut.it").string(), part));
    const RunResult r = run("cut.it", "cut.mid");
    // Either outcome is accepted, as the cut decides whether notes remain: a successful run must
    // leave a valid file, and a failed one must give the "No data" error rather than some other
    // end.
    if (r.status == 0) EXPECT_EQ(midi_complaint(dir / "cut.mid"), "") << cut;
    else EXPECT_NE(r.out.find("No data in IT file"), std::string::npos) << cut;
    // Without this, a file left from an earlier cut could pass for the output of a later run that
    // wrote none. Removing a file that is not there is no error.
    std::filesystem::remove(dir / "cut.mid");
  }
}

}  // namespace
}  // namespace kelvano::testing

namespace kelvano::testing {
namespace {

// The encoder is a separate program that needs no kelvano.ini, so a plain temporary folder will do
// in place of the fixture.
TEST(PageEncoder, SaysWhatFailedAndExits1) {
  TempDir dir;
  RunResult r = run_program(dir.path, {PAGE_ENCODER_BINARY, "missing.txt", "out.inc"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "page_encoder: cannot read missing.txt\n");
  write_text(dir / "page.txt", "text\n");
  r = run_program(dir.path, {PAGE_ENCODER_BINARY, "page.txt", "no/out.inc"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "page_encoder: cannot write no/out.inc\n");
  // 2000 characters are well past the limit of 1499 that the message names.
  write_text(dir / "long.txt", std::string(2000, 'x'));
  r = run_program(dir.path, {PAGE_ENCODER_BINARY, "long.txt", "out.inc"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "page_encoder: long.txt is longer than a page (1499 characters shown at most)\n");
  // The same page.txt failed above with a target in a folder that does not exist; its success here
  // shows that the target was the cause.
  r = run_program(dir.path, {PAGE_ENCODER_BINARY, "page.txt", "out.inc"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(read_bytes(dir / "out.inc").size() > 0);
}

}  // namespace
}  // namespace kelvano::testing
