#include <gtest/gtest.h>

#include <sstream>

#include "base/errors.h"
#include "itbuild.h"
#include "formats/formats.h"

namespace kelvano {
namespace {

Song read(const std::vector<uint8_t>& bytes) { return load_song(module_from_bytes(bytes)); }

TEST(ItHeader, WrongMagicIsError1) {
  for (std::vector<uint8_t> bytes : {std::vector<uint8_t>{'I', 'M', 'P'}, std::vector<uint8_t>{'i', 'm', 'p', 'm'},
                                     std::vector<uint8_t>{'M', 'T', 'h', 'd', 0, 0}}) {
    try {
      read(bytes);
      FAIL();
    } catch (const FatalError& error) {
      EXPECT_EQ(error.code, ERR_NOT_IT);
      EXPECT_STREQ(error.what(), "\nError: This is not a IT file format\n");
    }
  }
}

TEST(ItHeader, ReadsFields) {
  itbuild::ModuleSpec tune;
  tune.song_name = "Tune";
  tune.initial_speed = 4;
  tune.initial_tempo = 140;
  tune.orders = {0, 1, 0};
  tune.patterns.resize(2);
  tune.message = "hello\rworld";
  const Song info = read(itbuild::build_module(tune));
  EXPECT_EQ(info.title, "Tune");
  EXPECT_EQ(info.initial_tempo, 140);
  EXPECT_EQ(info.initial_speed, 4);
  EXPECT_EQ(info.order_count, 3);
  EXPECT_EQ(info.pattern_count, 2);
  EXPECT_EQ(info.message, "hello\rworld");
  EXPECT_EQ(info.patterns.size(), 2u);
  tune.initial_speed = 0;  // carried as stored
  EXPECT_EQ(read(itbuild::build_module(tune)).initial_speed, 0);
}

TEST(ItHeader, OrderCountStopsAtEndMarkerAndStoredCount) {
  itbuild::ModuleSpec tune;
  tune.patterns.resize(1);
  tune.orders = {};
  const Song empty = read(itbuild::build_module(tune));
  EXPECT_EQ(empty.order_count, 0);
  EXPECT_TRUE(order_list_empty(empty));
  EXPECT_TRUE(empty.message_whole);
  tune.orders = {0, 254, 0};
  EXPECT_EQ(read(itbuild::build_module(tune)).order_count, 3);
  // Without an end marker the count is the stored count: what follows is parapointers.
  tune.append_order_end = false;
  tune.orders = {0, 0};
  EXPECT_EQ(read(itbuild::build_module(tune)).order_count, 2);
  tune.orders.assign(300, 0);
  EXPECT_EQ(read(itbuild::build_module(tune)).order_count, 255);
}

TEST(ItHeader, TextsEndAtNulAndShortFilesReadAsZeros) {
  std::vector<uint8_t> bytes = {'I', 'M', 'P', 'M'};
  for (char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ")) bytes.push_back(static_cast<uint8_t>(c));
  Song info = read(bytes);
  EXPECT_EQ(info.title, "ABCDEFGHIJKLMNOPQRSTUVWXY");
  EXPECT_EQ(info.order_count, 0);
  EXPECT_EQ(info.message, "");

  itbuild::ModuleSpec tune;
  tune.song_name = std::string("ab\0cd", 5);
  tune.message = std::string("one\0two", 7);
  info = read(itbuild::build_module(tune));
  EXPECT_EQ(info.title, "ab");
  EXPECT_EQ(info.message, "one");
}

TEST(ItHeader, MessagePastTheEndIsCutAndReported) {
  itbuild::ModuleSpec tune;
  tune.orders = {0};
  tune.patterns.resize(1);
  tune.message = "message text";
  std::vector<uint8_t> bytes = itbuild::build_module(tune);
  EXPECT_EQ(read(bytes).message, "message text");
  EXPECT_TRUE(read(bytes).message_whole);
  bytes[0x36] = 0xFF;  // length runs past the end of the file
  bytes[0x37] = 0xFF;
  bytes.resize(bytes.size() - 8 - 64);  // and the pattern is gone
  const Song info = read(bytes);
  EXPECT_EQ(info.message, "message text");
  EXPECT_FALSE(info.message_whole);
}

std::string summary(const std::string& song_name, const std::string& message) {
  itbuild::ModuleSpec tune;
  tune.song_name = song_name;
  tune.orders = {0, 0};
  tune.patterns.resize(12);
  tune.message = message;
  std::ostringstream out;
  print_module_summary(read(itbuild::build_module(tune)), out);
  return out.str();
}

// The message's lines end as a terminal ends them: at a CR, a CR LF or a LF,
// the last one too; the summary's own lines stay whole.
TEST(ItHeader, Summary) {
  const std::string head = "Impulse tracker module\n-----------------------------------------\nSong name: Song\n"
                           "Initial tempo: 125\nInitial speed: 6\nSummary orders: 2\nSummary patterns: 12\n"
                           "----------- Message text ------------------\n";
  EXPECT_EQ(summary("Song", "m"), head + "m\n");
  EXPECT_EQ(summary("Song", "one\rtwo\r\nthree\nfour\r"), head + "one\ntwo\nthree\nfour\n");
  EXPECT_EQ(summary("Song", ""), head);
}

// No module may steer the terminal that shows its name or message: control
// characters (ESC, BEL, BS, DEL...) are shown as "?"; TAB stays.
TEST(ItHeader, SummaryShowsNoControlCharacters) {
  const std::string shown = summary("a\x1b]0;owned\x07", "\x1b]52;c;ZXZpbA==\x07\tx\x7f\b\x1b[2J");
  EXPECT_NE(shown.find("Song name: a?]0;owned?\n"), std::string::npos) << shown;
  EXPECT_TRUE(shown.ends_with("?]52;c;ZXZpbA==?\tx???[2J\n")) << shown;
}

// A module's format is told by what it holds, at the places each tracker
// keeps its mark; anything else (a 15-sample module without a tag) is none.
TEST(ModuleFormat, ToldByContent) {
  const auto with = [](size_t at, const std::string& mark, size_t size = FORMAT_HEAD_SIZE) {
    std::vector<uint8_t> head(size, 0);
    for (size_t i = 0; i < mark.size() && at + i < head.size(); ++i) head[at + i] = static_cast<uint8_t>(mark[i]);
    return head;
  };
  struct Case {
    std::vector<uint8_t> head;
    std::optional<ModuleFormat> format;
  };
  const Case cases[] = {
      {with(0, "IMPM", 4), ModuleFormat::IT},
      {with(0, "Extended Module: "), ModuleFormat::XM},
      {with(44, "SCRM", 48), ModuleFormat::S3M},
      {with(1080, "M.K."), ModuleFormat::MOD},
      {with(1080, "M!K!"), ModuleFormat::MOD},
      {with(1080, "FLT8"), ModuleFormat::MOD},
      {with(1080, "OKTA"), ModuleFormat::MOD},
      {with(1080, "6CHN"), ModuleFormat::MOD},
      {with(1080, "16CH"), ModuleFormat::MOD},
      {with(1080, "TDZ4"), ModuleFormat::MOD},
      {with(1080, "XCHN"), std::nullopt},
      {with(1080, "1XCH"), std::nullopt},
      {with(1080, "M.K", 1083), std::nullopt},  // the tag cut short
      {with(0, "IMP"), std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(recognise_format(c.head), c.format) << c.head.size();
  EXPECT_STREQ(format_name(ModuleFormat::S3M), "Scream Tracker 3 module");
}

}  // namespace
}  // namespace kelvano
