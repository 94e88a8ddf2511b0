/*
 * Runs each text through the three ways of cleaning it, for a console, for one console line and
 * for a file, and compares each with its own expected form.
 */
#include <gtest/gtest.h>

#include "base/console_text.h"

namespace kelvano {
namespace {

TEST(ConsoleText, ControlCharactersShowAsQuestionMarks) {
  struct Case {
    std::string text, console, one_line, file;
  };
  const Case cases[] = {
      {"plain text", "plain text", "plain text", "plain text"},
      {"tab\there", "tab\there", "tab\there", "tab\there"},
      {"two\nlines", "two\nlines", "two?lines", "two?lines"},
      {"\x1b]0;title\x07", "?]0;title?", "?]0;title?", "?]0;title?"},
      {"del\x7f bs\b cr\r", "del? bs? cr?", "del? bs? cr?", "del? bs? cr?"},
      // Valid UTF-8 stays; C1 code points and broken sequences are "?" in files.
      {"caf\xc3\xa9 \xe2\x99\xaa", "caf\xc3\xa9 \xe2\x99\xaa", "caf\xc3\xa9 \xe2\x99\xaa", "caf\xc3\xa9 \xe2\x99\xaa"},
      {"c1 \xc2\x9b[2J", "c1 \xc2\x9b[2J", "c1 \xc2\x9b[2J", "c1 ??[2J"},
      {"bad \xff\xc3 \xed\xa0\x80", "bad \xff\xc3 \xed\xa0\x80", "bad \xff\xc3 \xed\xa0\x80", "bad ?? ???"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(console_safe(c.text), c.console) << c.text;
    EXPECT_EQ(console_safe(c.text, true), c.one_line) << c.text;
    EXPECT_EQ(text_safe(c.text), c.file) << c.text;
  }
}

}  // namespace
}  // namespace kelvano
