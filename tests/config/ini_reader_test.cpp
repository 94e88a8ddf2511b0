/*
 * Checks the reader that walks one section of a configuration text, an entry at a time, and the
 * helpers that split an entry into key and values. An IniFile holds the text and an IniReader the
 * position, so a walk needs the same pair for every call. The search for a section goes by
 * brackets wherever they stand, in comments too. A missing or unclosed section throws a
 * FatalError, while the end of a section gives nullopt.
 */
#include <gtest/gtest.h>

#include "config/config.h"
#include "base/errors.h"

namespace kelvano {
namespace {

// Asks for the first entry alone and returns the error's text. An empty string means that nothing
// was thrown, even if the section has no entries.
std::string config_error(const std::string& text, const std::string& section) {
  IniFile file = config_from_text("kelvano.ini", text);
  IniReader reader;
  try {
    ini_next_entry(section, file, reader);
  } catch (const FatalError& error) {
    return error.what();
  }
  return "";
}

std::vector<std::string> entries(const std::string& text, const std::string& section = "channels") {
  IniFile file = config_from_text("kelvano.ini", text);
  IniReader reader;
  std::vector<std::string> lines;
  while (auto line = ini_next_entry(section, file, reader)) {
    lines.push_back(*line);
    // A reader that failed to reach its end would loop forever; this turns that into a failed
    // comparison.
    if (lines.size() > 100) break;
  }
  return lines;
}

TEST(IniReader, SectionFaultsPrintTheirLines) {
  // The name has to follow the "[" directly, so a space before it makes this another section.
  EXPECT_EQ(config_error("[ channels]\n", "channels"), "[error 203]: (\"channels\") section not found\n");
  EXPECT_EQ(config_error("; a [ here\n[channels]\n", "channels"),
            "[error 202]: (\"channels\") section is not closed\n");
  EXPECT_EQ(config_error("[chan", "channels"), "[error 202]: (\"channels\") section is not closed\n");
  EXPECT_EQ(config_error("[Channels]", "channels"), "");
}

TEST(IniReader, MissingFileIsCode200) {
  try {
    config_open("/nonexistent/kelvano.ini");
    // Reached only if nothing was thrown.
    FAIL();
  } catch (const FatalError& error) {
    EXPECT_EQ(error.code, 200);
    EXPECT_STREQ(error.what(), "[error 200]: (\"/nonexistent/kelvano.ini\") configuration file not found or renamed\n");
  }
  // Neither a directory nor a device (which could be read forever) is a configuration file.
  for (const char* name : {"/", "/dev/zero", "/dev/null"}) EXPECT_THROW(config_open(name), FatalError) << name;
}

TEST(IniReader, WalksEntriesSkippingCommentsAndEmptyLines) {
  // CRLF line ends are dropped with the line, but a ";" after a value is not a comment and stays
  // in the entry.
  EXPECT_EQ(entries("[channels]\r\n; note\r\n\r\nchannel=1,2\r\nchannel=3,4 ;x\n[other]\nchannel=5,6\n"),
            (std::vector<std::string>{"channel=1,2", "channel=3,4 ;x"}));
  EXPECT_EQ(entries("x=1\n[channels]\nlast=1"), (std::vector<std::string>{"last=1"}));
  EXPECT_TRUE(entries("[channels]\n[other]\n").empty());
  // A "[" inside a line ends the section there.
  EXPECT_EQ(entries("[channels]\na=1\nb=[2\nc=3\n"), (std::vector<std::string>{"a=1"}));
  // A comment naming the section is taken as its header.
  EXPECT_TRUE(entries("; see [channels]\n[channels]\nchannel=1,2\n").empty());
}

// The reader remembers which section it is in. Asking for another name starts that one from its
// top, and coming back starts the first again instead of going on. Once a section has ended,
// further calls keep giving nullopt.
TEST(IniReader, AnotherSectionRestartsTheFirst) {
  IniFile file = config_from_text("kelvano.ini", "[channels]\na=1\nb=2\n[other]\nc=3\n");
  IniReader reader;
  EXPECT_EQ(ini_next_entry("channels", file, reader), "a=1");
  EXPECT_EQ(ini_next_entry("channels", file, reader), "b=2");
  EXPECT_EQ(ini_next_entry("other", file, reader), "c=3");
  EXPECT_EQ(ini_next_entry("channels", file, reader), "a=1");
  EXPECT_EQ(ini_next_entry("channels", file, reader), "b=2");
  EXPECT_EQ(ini_next_entry("channels", file, reader), std::nullopt);
  EXPECT_EQ(ini_next_entry("channels", file, reader), std::nullopt);
}

TEST(IniReader, LongLinesAndNulBytesAreReadWhole) {
  const std::string long_value(100000, '7');
  EXPECT_EQ(entries("[channels]\nkey=" + long_value + "\n"), (std::vector<std::string>{"key=" + long_value}));
  const std::string long_name(5000, 'n');
  EXPECT_EQ(entries("[" + long_name + "]\na=1\n", long_name), (std::vector<std::string>{"a=1"}));
  // The length is passed because a NUL would otherwise end the literal; 21 takes in its closing
  // NUL as well. NUL bytes separate lines as newlines do.
  EXPECT_EQ(entries(std::string("[channels]\n\0a=1\0b=2\n", 21)), (std::vector<std::string>{"a=1", "b=2"}));
}

TEST(IniReader, NextLineIgnoresSections) {
  IniFile file = config_from_text("t", "; c\n\n[s]\nk=v\n");
  IniReader reader;
  // Comments and empty lines are still skipped, but a header comes back as a line like any other.
  EXPECT_EQ(ini_next_line(file, reader), "[s]");
  EXPECT_EQ(ini_next_line(file, reader), "k=v");
  EXPECT_EQ(ini_next_line(file, reader), std::nullopt);
}

TEST(IniReader, KeysAndValues) {
  struct Case {
    const char* line;
    int k;
    const char* text;
    int number;
  };
  // k counts the values after the "=" from 1, and a missing value gives "" and 0. In " 2" the
  // space counts as a digit: (32 - 48) * 10 + 2 = -158.
  const Case cases[] = {
      {"channel=10,2", 1, "10", 10},   {"channel=10,2", 2, "2", 2},        {"channel=1, 2", 2, " 2", -158},
      {"channel=10,2 ;remark", 2, "2 ;remark", 0}, {"channel=,5", 1, "", 0}, {"channel=10", 2, "", 0},
      {"channel", 1, "", 0},           {",5", 1, "", 0},                   {"a=1,2,3", 3, "3", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " #" + std::to_string(c.k));
    EXPECT_EQ(ini_string_value(c.line, c.k), c.text);
    EXPECT_EQ(ini_int_value(c.line, c.k), c.number);
  }
  EXPECT_EQ(ini_key("channel=10,2"), "channel");
  EXPECT_EQ(ini_key("channel =10,2"), "channel ");
  EXPECT_EQ(ini_key("novalue"), "novalue");
}

TEST(IniReader, ParseDecimal) {
  struct Case {
    const char* text;
    int value;
  };
  // Six digits give 0, while five can wrap in 16 bits: 40000 becomes -25536. Characters are not
  // checked: "\xff" is -1 as a signed char, and -1 - 48 = -49.
  const Case cases[] = {{"7", 7}, {"007", 7}, {"255", 255}, {"123456", 0}, {"", 0},
                        {"1a", 59}, {"32767", 32767}, {"40000", 40000 - 65536}, {"\xff", -49}};
  for (const Case& c : cases) EXPECT_EQ(parse_decimal(c.text), static_cast<int16_t>(c.value)) << c.text;
}

TEST(IniReader, EqualsIgnoreCase) {
  EXPECT_TRUE(equals_ignore_case("CHANNEL", "channel"));
  EXPECT_FALSE(equals_ignore_case("channel", "channels"));
  EXPECT_TRUE(equals_ignore_case("", ""));
  EXPECT_FALSE(equals_ignore_case("\xc4", "\xe4"));  // only A..Z fold
}

}  // namespace
}  // namespace kelvano
