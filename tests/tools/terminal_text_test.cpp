#include "tools/terminal_text.h"

#include <gtest/gtest.h>

namespace tarvex::tools {
namespace {

TEST(TerminalTextTest, ControlCharactersAreShownAsEscapes) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain /orders/:id", "plain /orders/:id"},
      {"tab\tstays", "tab\tstays"},
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
      {"\x1b[2J\r\b", "\\x1b[2J\\x0d\\x08"},
      {std::string("nul\0", 4), "nul\\x00"},
      {"del\x7f", "del\\x7f"},
      {"back\\slash", "back\\slash"},
      // UTF-8 stays, the C1 controls U+0080-U+009F do not.
      {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 \xc2\xa0",
       "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 \xc2\xa0"},
      {"\xc2\x9b"
       "31m \xc2\x85",
       "\\x9b31m \\x85"},
      // Bytes that are no valid UTF-8 (a lone byte, an overlong form, a cut
      // sequence, a surrogate) are shown byte by byte.
      {"\x9b\xff", "\\x9b\\xff"},
      {"\xc0\x9b", "\\xc0\\x9b"},
      {"\xe6\x97", "\\xe6\\x97"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeTerminal(c.text), c.shown) << c.shown;
    EXPECT_EQ(EscapeTerminal(c.text, LineFeeds::kKeep), c.shown) << c.shown;
  }
  EXPECT_EQ(EscapeTerminal("a\nb"), "a\\x0ab");
  EXPECT_EQ(EscapeTerminal("a\nb\x1b", LineFeeds::kKeep), "a\nb\\x1b");
}

}  // namespace
}  // namespace tarvex::tools
