// The library through its C interface, as another program or language calls
// it: bytes, warnings and errors; the same bytes as the program; calls at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "api/kelvano.h"
#include "itbuild.h"
#include "bench_songs.h"
#include "support/e2e.h"
#include "support/midi_check.h"

namespace kelvano::testing {
namespace {

// A copy of what a kelvano_result holds, so that tests can compare it after the handle is freed.
// The defaults are what a null handle gives.
struct Result {
  bool ok = false;
  int error = 0;
  std::string text, reason;
  std::vector<uint8_t> bytes;
  std::vector<std::string> warnings;
};

// Owns the handle it is given: it copies the strings, bytes and warnings out first and frees the
// handle last, because the library's pointers are read from that handle. A null handle fails the
// test and returns the default Result instead of being read.
Result take(kelvano_result* made) {
  Result r;
  EXPECT_NE(made, nullptr);
  if (made == nullptr) return r;
  r.ok = kelvano_result_ok(made) != 0;
  r.error = kelvano_result_error(made);
  r.text = kelvano_result_error_text(made);
  r.reason = kelvano_result_error_reason(made);
  size_t size = 0;
  const uint8_t* bytes = kelvano_result_bytes(made, &size);
  r.bytes.assign(bytes, bytes + size);
  for (size_t i = 0; i < kelvano_result_warning_count(made); ++i) r.warnings.push_back(kelvano_result_warning(made, i));
  kelvano_result_free(made);
  return r;
}

// The name matters to the outcome: messages quote it and sections such as "[midi t.it]" are
// matched against it.
Result convert(const std::vector<uint8_t>& module, const char* config, const char* name = "song.it") {
  return take(kelvano_convert(module.data(), module.size(), config, name));
}

TEST(Library, BadInputGivesTheErrorsNumberAndTextAndNoBytes) {
  // A module that is well formed but has neither orders nor patterns, so it gets past the format
  // check and fails with error 7 instead of 1.
  itbuild::ModuleSpec empty = small_song();
  empty.orders = {};
  empty.patterns.clear();
  const std::vector<uint8_t> song = itbuild::build_module(small_song());
  const std::string xm = "Extended Module: a song";
  struct Case {
    std::vector<uint8_t> module;
    const char* config;
    int error;
    std::string text;
  };
  // The first two and the last fail on the module itself, the third on its lack of data. The two
  // with a good song fail on the configuration: one has no [channels] header, the other an
  // unclosed "[" ahead of it.
  const Case cases[] = {
      {{'n', 'o'}, nullptr, 1, "This is not a IT file format"},
      {std::vector<uint8_t>(xm.begin(), xm.end()), nullptr, 1, "This is not a IT file format"},
      {itbuild::build_module(empty), nullptr, 7, "No data in IT file"},
      {song, "[other]\n", 203, "(\"channels\") section not found"},
      {song, "; [ oops\n[channels]\n", 202, "(\"channels\") section is not closed"},
      {{}, nullptr, 1, "This is not a IT file format"},
  };
  for (const Case& c : cases) {
    const Result r = convert(c.module, c.config);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.error, c.error) << c.text;
    EXPECT_EQ(r.text, c.text);
    EXPECT_TRUE(r.bytes.empty()) << c.text;
  }
  EXPECT_EQ(convert(std::vector<uint8_t>(xm.begin(), xm.end()), nullptr).reason,
            "song.it holds a FastTracker 2 module, which kelvano converts where kelvano.ini asks for it: put the line "
            "\"formats=xm\" under an \"[input]\" header");
  // A null configuration is accepted and converts with defaults. Success is error -1 with an empty
  // text, so a caller can't test the number against 0.
  const Result good = convert(song, nullptr);
  EXPECT_TRUE(good.ok);
  EXPECT_EQ(good.error, -1);
  EXPECT_EQ(good.text, "");
  EXPECT_EQ(midi_file_problem(good.bytes), "");
  // Null module, configuration and name together still give a result with error 1, not a null
  // handle.
  EXPECT_EQ(take(kelvano_convert(nullptr, 0, nullptr, nullptr)).error, 1);
}

// Warnings come back as the lines the program writes on standard error; named
// sections follow the name given.
TEST(Library, WarningsAndNamedSections) {
  itbuild::ModuleSpec tune = small_song();
  // Order 255 is the IT format's end-of-song mark, so the entry after it belongs to a second song.
  // That is what brings the second warning, which points to a "[song t.it]" header.
  tune.orders = {0, 255, 1};
  const std::vector<uint8_t> module = itbuild::build_module(tune);
  const Result r = convert(module, "[channels]\nchannel=70,1\n[midi t.it]\nformat=1\n", "t.it");
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.warnings.size(), 2u);
  EXPECT_EQ(r.warnings[0], "kelvano.ini:2: \"channel=70,1\": tracker channel must be 1 to 64 and MIDI channel 1 to 16; "
                           "line ignored");
  EXPECT_NE(r.warnings[1].find("under a \"[song t.it]\" header"), std::string::npos) << r.warnings[1];
  // A MIDI file starts with a 4-byte tag, a 4-byte length and a 2-byte big-endian format, so byte
  // 9 is the low byte of the format.
  EXPECT_EQ(r.bytes[9], 1);  // the section named after t.it: a file of tracks
  EXPECT_EQ(convert(module, "[channels]\n[midi t.it]\nformat=1\n", "u.it").bytes[9], 0);
}

// Several conversions at once give each the bytes it gives alone.
TEST(Library, ConversionsAtOnceGiveTheSameBytes) {
  const std::vector<uint8_t> module = itbuild::build_module(itbuild::bench_song(itbuild::SongSize::TYPICAL));
  const char* config = "[channels]\n[sound]\noverlaps=retrigger\nvelocity=volume\n[midi]\nformat=1\n";
  const std::vector<uint8_t> alone = convert(module, config).bytes;
  ASSERT_FALSE(alone.empty());
  // Sized before any thread starts, so the elements stay in place while each thread writes to its
  // own. The module and the configuration are shared, but only read.
  std::vector<std::vector<uint8_t>> made(4);
  std::vector<std::thread> threads;
  for (auto& bytes : made) threads.emplace_back([&] { bytes = convert(module, config).bytes; });
  // Every thread must have ended before the results are compared, and before the vectors they
  // refer to go out of scope.
  for (std::thread& t : threads) t.join();
  for (const auto& bytes : made) EXPECT_EQ(bytes, alone);
}

TEST(Library, SongsSuggestionsAndVersion) {
  itbuild::ModuleSpec tune = small_song();
  tune.orders = {0, 255, 1};
  const std::vector<uint8_t> module = itbuild::build_module(tune);
  kelvano_result* songs = kelvano_songs(module.data(), module.size());
  ASSERT_EQ(kelvano_result_song_count(songs), 2u);
  kelvano_song song{};
  // Songs are indexed from 0, so 1 is the second song. Its first entry is 2, the order just after
  // the 255.
  ASSERT_EQ(kelvano_result_song(songs, 1, &song), 1);
  EXPECT_EQ(song.first_entry, 2);
  EXPECT_EQ(song.rows, 4);
  // Four rows at speed 6, at the tempo its first row sets (T90): 24 ticks of 2.5 / 144 s.
  EXPECT_NEAR(song.seconds, 24 * 2.5 / 0x90, 1e-9);
  EXPECT_EQ(kelvano_result_song(songs, 2, &song), 0);
  kelvano_result_free(songs);

  // The last argument chooses the header: 0 gives a plain "[instruments]", 1 one that carries the
  // module's name.
  const Result plain = take(kelvano_suggest(module.data(), module.size(), "t.it", 0));
  const Result named = take(kelvano_suggest(module.data(), module.size(), "t.it", 1));
  const std::string text(named.bytes.begin(), named.bytes.end());
  EXPECT_TRUE(std::string(plain.bytes.begin(), plain.bytes.end()).starts_with("\n[instruments]\n"));
  EXPECT_TRUE(text.starts_with("\n[instruments t.it]\n")) << text;
  EXPECT_EQ(take(kelvano_suggest(module.data(), 3, "t.it", 0)).error, 1);
  EXPECT_EQ(std::string(kelvano_version()), "1.0.0");
}

// The program's bytes, for every module at hand and the section printed for it.
TEST(Library, TheSameBytesAsTheProgram) {
  TempDir dir;
  std::vector<std::filesystem::path> modules = {std::filesystem::path(EXAMPLES_DIR) / "example.it"};
  std::error_code ignored;
  // With the error code passed in, a missing corpus folder gives an empty walk instead of an
  // exception, and the test runs on the example module alone.
  for (const auto& entry : std::filesystem::directory_iterator(CORPUS_DIR, ignored))
    if (entry.path().extension() == ".it") modules.push_back(entry.path());
  const std::string example_ini = [] {
    const std::vector<uint8_t> bytes = read_bytes(std::filesystem::path(EXAMPLES_DIR) / "kelvano.ini");
    return std::string(bytes.begin(), bytes.end());
  }();
  for (const auto& path : modules) {
    const std::vector<uint8_t> module = read_bytes(path);
    // Each module takes the same name in turn, so both the program and the library see "song.it"
    // and their messages and sections can match.
    std::filesystem::copy_file(path, dir / "song.it", std::filesystem::copy_options::overwrite_existing);
    const RunResult printed = run_program(dir.path, {KELVANO_INSTRUMENTS_BINARY, "song.it"});
    // Each module is converted twice: with the example configuration as it is, and with the
    // section printed for that module added at its end.
    for (const std::string& config : {example_ini, example_ini + printed.out}) {
      write_text(dir / "kelvano.ini", config);
      // Stops the test on a failed run, since song.mid could then still hold the bytes of the run
      // before.
      ASSERT_EQ(run_program(dir.path, {KELVANO_BINARY, "song.it", "song.mid"}).status, 0) << path;
      EXPECT_EQ(convert(module, config.c_str()).bytes, read_bytes(dir / "song.mid")) << path;
    }
    // The suggestion with a plain header has to equal the other program's standard output byte for
    // byte, leading newline included.
    EXPECT_EQ(take(kelvano_suggest(module.data(), module.size(), "song.it", 0)).bytes,
              std::vector<uint8_t>(printed.out.begin(), printed.out.end()))
        << path;
  }
}

}  // namespace
}  // namespace kelvano::testing
