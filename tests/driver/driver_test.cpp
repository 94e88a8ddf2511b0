#include <gtest/gtest.h>

#include "driver/driver.h"
#include "base/errors.h"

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
