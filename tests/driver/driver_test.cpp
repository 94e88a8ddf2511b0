#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "base/errors.h"
#include "driver/driver.h"
#include "support/process.h"
#include "support/small_song.h"

namespace kelvano {
namespace {

TEST(OutputName, FromTheModulesFileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"SONG.IT", "SONG.mid"},           {"longsongname.it", "longsong.mid"}, {"tune", "tune.mid"},
      {"a.b.it", "a.mid"},               {"music/SONG.IT", "music/SONG.mid"}, {".song.it", ".song.mid"},
      {".longsongname.it", ".longson.mid"}, {"/x.y/abc", "/x.y/abc.mid"},     {"d/.it", "d/.it.mid"},
      // A valid UTF-8 name is never cut inside a character; other bytes keep the eight-byte rule.
      {"日本語です.it", "日本.mid"},        {"ab日本語.it", "ab日本.mid"},       {"abc日本語.it", "abc日.mid"},
      {"déjà-vu-song.it", "déjà-v.mid"},  {"m/日本語です.it", "m/日本.mid"},   {"\xff日本語.it", "\xff日本\xe8.mid"}};
  for (auto [module, output] : cases) EXPECT_EQ(make_output_name(module), output) << module;
}

TEST(Keywords, MatchWholeArgumentsIgnoringCase) {
  const std::optional<Page> none;
  const std::pair<const char*, std::optional<Page>> cases[] = {
      {"help", PAGE_H}, {"HELP", PAGE_H}, {"Help", PAGE_H}, {"hlp", PAGE_H},   {"/h", PAGE_H},
      {"h", PAGE_H},    {"/c", PAGE_C},   {"C", PAGE_C},    {"/i", PAGE_I},    {"i", PAGE_I},
      {"/X", none},     {"--help", none}, {"helpme", none}, {"", none}};
  for (auto [argument, page] : cases) EXPECT_EQ(keyword_page(argument), page) << argument;
}

TEST(Errors, TableOfMessages) {
  try {
    fail_with_error(ERR_TOO_MANY_FILES);
  } catch (const FatalError& error) {
    EXPECT_EQ(error.code, 5);
    EXPECT_STREQ(error.what(), "\nError: Cannot converting 3 files or more\n");
  }
  EXPECT_STREQ(error_message(ERR_CANNOT_CREATE_MIDI), "Cannot create MIDI file");
  EXPECT_STREQ(error_message(ERR_MIDI_REPLACES_MODULE), "MIDI file would replace the module");
  EXPECT_STREQ(error_message(ERR_MIDI_REPLACES_IT_FILE), "MIDI file would replace an IT file");
  EXPECT_STREQ(error_message(12), "");
}

}  // namespace
}  // namespace kelvano

namespace kelvano {
namespace {

// A run in a fresh folder, through the driver's own console.
struct Console : ::testing::Test {
  testing::TempDir dir;
  std::filesystem::path before = std::filesystem::current_path();
  void SetUp() override { std::filesystem::current_path(dir.path); }
  void TearDown() override { std::filesystem::current_path(before); }
  struct Said {
    std::string out, err;
    int status;
  };
  Said run(std::vector<std::string> args) {
    std::vector<const char*> argv = {"kelvano"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int status = run_converter(static_cast<int>(argv.size()), argv.data(), out, err);
    return {out.str(), err.str(), status};
  }
};

// Without kelvano.ini even the help pages fail; standard error says where
// kelvano looked and where an example is.
TEST_F(Console, AMissingConfigurationSaysWhereToFindOne) {
  const Said said = run({"H"});
  EXPECT_TRUE(said.out.ends_with("[error 200]: (\"kelvano.ini\") configuration file not found or renamed\n"));
  EXPECT_EQ(said.status, 1);
  const std::string head = "kelvano: looked for kelvano.ini in the current directory, " + dir.path.string() +
                           "; an example to copy here is ";
  ASSERT_TRUE(said.err.starts_with(head)) << said.err;
  const std::string example = said.err.substr(head.size(), said.err.find(", and") - head.size());
  EXPECT_TRUE(std::filesystem::is_regular_file(example)) << example;
  EXPECT_TRUE(said.err.ends_with(", and \"man kelvano\" tells more\n")) << said.err;
}

// The message's lines end where a terminal ends them, and the progress lines
// begin on a line of their own.
TEST_F(Console, TheMessageEndsItsLines) {
  testing::write_text(dir / "kelvano.ini", "[channels]\n");
  itbuild::ModuleSpec tune = testing::small_song();
  tune.message = "first\rsecond\r\nlast";
  itbuild::write_file((dir / "m.it").string(), itbuild::build_module(tune));
  const Said said = run({"m.it"});
  EXPECT_NE(said.out.find("Message text ------------------\nfirst\nsecond\nlast\nConverting pattern: 0"),
            std::string::npos)
      << said.out;
}

// A made name that another module's file has already: the file is replaced,
// with a word on the batch loop; converting the same module again says nothing,
// nor does a name typed.
TEST_F(Console, AMadeNameThatReplacesAnotherModulesFileIsSaid) {
  testing::write_text(dir / "kelvano.ini", "[channels]\n");
  itbuild::ModuleSpec one = testing::small_song(), two = testing::small_song();
  one.song_name = "first";
  two.song_name = "second";
  itbuild::write_file((dir / "songbook-one.it").string(), itbuild::build_module(one));
  itbuild::write_file((dir / "songbook-two.it").string(), itbuild::build_module(two));
  EXPECT_EQ(run({"songbook-one.it"}).err, "");
  EXPECT_EQ(run({"songbook-one.it"}).err, "");
  const Said replaced = run({"songbook-two.it"});
  EXPECT_EQ(replaced.status, 0);
  EXPECT_TRUE(replaced.err.starts_with("kelvano: songbook.mid held another module's song and is replaced")) << replaced.err;
  EXPECT_NE(run({"songbook-one.it"}).err.find("songbook.mid held another module's song"), std::string::npos);
  testing::write_text(dir / "other.mid", "not MIDI");
  EXPECT_EQ(run({"songbook-one.it", "other.mid"}).err, "");
  testing::write_text(dir / "songbook.mid", "not MIDI");
  EXPECT_NE(run({"songbook-one.it"}).err.find("songbook.mid held another module's song and is replaced"),
            std::string::npos);
}

}  // namespace
}  // namespace kelvano
