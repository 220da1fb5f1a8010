// Text from outside (names and paths taken from source files, file names,
// server messages) shown on a terminal or in a log line. A terminal obeys the
// control characters in what it is given: escape sequences can move the
// cursor, rewrite earlier lines, change the window title or answer back, and a
// line feed can forge a log line. Such text is shown with its control
// characters as escapes instead.
#pragma once

#include <string>
#include <string_view>

namespace tarvex::tools {

enum class LineFeeds {
  kEscape,  // text of one line: a line feed in it is shown as "\x0a"
  kKeep,    // text the program laid out in lines itself
};

// The text with the bytes 0x00-0x1F (tab aside) and 0x7F, the characters
// U+0080-U+009F and every byte that is not part of valid UTF-8 written as
// "\xNN" (two lower-case hexadecimal digits: the byte, or the character's
// code). Printable text, UTF-8 included, stays as it is.
std::string EscapeTerminal(std::string_view text, LineFeeds feeds = LineFeeds::kEscape);

// The same, appended to out.
void AppendEscapedTerminal(std::string& out, std::string_view text,
                           LineFeeds feeds = LineFeeds::kEscape);

}  // namespace tarvex::tools
