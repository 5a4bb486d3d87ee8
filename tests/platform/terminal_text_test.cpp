#include <gtest/gtest.h>

#include <string>

#include "base/terminal_text.h"

namespace {

// Names made by others reach the terminal in error messages: no control character may pass, while
// line breaks and tabs of the program's own texts, and all printable text, stay as they are.
TEST(TerminalSafeText, ShowsControlCharactersAsQuestionMarks) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"usage:\n  -D\tuse for debugging\n", "usage:\n  -D\tuse for debugging\n"},
      {"open /tmp/evil\x1b[2J\x07/pipe", "open /tmp/evil?[2J?/pipe"},
      {"a\rb\x7f" "c", "a?b?c"},
      {std::string("a\0b", 3), "a?b"},
      {"csi \xC2\x9B" "31m, next line \xC2\x85, no-break space \xC2\xA0",
       "csi ?31m, next line ?, no-break space \xC2\xA0"},
      {"caf\xC3\xA9 \xE2\x9C\x93 C:\\App", "caf\xC3\xA9 \xE2\x9C\x93 C:\\App"},
      {"bad \xC2", "bad \xC2"},  // a lone lead byte at the end is no control
  };
  for (const auto& c : cases) EXPECT_EQ(base::terminalSafeText(c.text), c.shown) << c.text;
}

// A name shown in the interface stays one line: line feed and tab are marks too, and so is every
// byte that is not UTF-8, one mark a byte, as the interface's cells show them.
TEST(VisibleText, ShowsEveryControlCharacterAndBrokenByteAsTheReplacementMark) {
  const std::string mark = "\xEF\xBF\xBD";
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"/srv/new\nline", "/srv/new" + mark + "line"},
      {"a\tb\r\n", "a" + mark + "b" + mark + mark},
      {"evil\x1b[2J\x07", "evil" + mark + "[2J" + mark},
      {std::string("a\0b\x7f", 4), "a" + mark + "b" + mark},
      {"csi \xC2\x9B" "31m \xC2\xA0", "csi " + mark + "31m \xC2\xA0"},  // no-break space stays
      {"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80 [red]C:\\App", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80 [red]C:\\App"},
      {"bad \xC3(\xFF\xE2\x82", "bad " + mark + "(" + mark + mark + mark},
      {"overlong \xC0\xAF, surrogate \xED\xA0\x80", "overlong " + mark + mark + ", surrogate " + mark + mark + mark},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(base::visibleText(c.text), c.shown) << c.text;
}

}  // namespace
