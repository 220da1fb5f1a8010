/*
 * Makes text fit to show on a terminal by replacing control characters and invalid UTF-8 with \x
 * escapes. AppendEscapedTerminal alternates between copying a run of plain ASCII whole and
 * handling the one byte or sequence that stopped it; EscapeTerminal does the same into a new
 * string.
 */
#include "tools/terminal_text.h"

namespace tarvex::tools {

namespace {

// The length of the valid UTF-8 sequence that starts at s[i] (no overlong
// forms, no surrogates, nothing above U+10FFFF); 0 when there is none.
size_t Utf8Sequence(std::string_view s, size_t i) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = at(0);
  size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    // After E0, a second byte below A0 would be an overlong form; after ED, one above 9F would be
    // a surrogate.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // The length is tested first, because at() does no bounds check.
  if (i + n > s.size() || at(1) < lo || at(1) > hi) return 0;
  for (size_t k = 2; k < n; ++k) {
    if ((at(k) & 0xC0) != 0x80) return 0;
  }
  return n;
}

void AppendHex(std::string& out, unsigned char c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out.push_back(kDigits[c >> 4]);
  out.push_back(kDigits[c & 0xF]);
}

}  // namespace

void AppendEscapedTerminal(std::string& out, std::string_view text, LineFeeds feeds) {
  size_t i = 0;
  while (i < text.size()) {
    // Printable ASCII (and the kept blanks) in one piece.
    size_t plain = i;
    while (plain < text.size()) {
      const unsigned char c = static_cast<unsigned char>(text[plain]);
      if ((c >= 0x20 && c < 0x7F) || c == '\t' || (c == '\n' && feeds == LineFeeds::kKeep)) {
        ++plain;
      } else {
        break;
      }
    }
    out.append(text.substr(i, plain - i));
    i = plain;
    if (i == text.size()) break;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      AppendHex(out, c);
      ++i;
      continue;
    }
    const size_t n = Utf8Sequence(text, i);
    if (n == 0) {
      // Only one byte is consumed, so decoding resumes at the next: E2 82 followed by "A" gives
      // "\xe2\x82A", and the "A" survives.
      AppendHex(out, c);
      ++i;
    } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // For these characters the second byte equals the code point: C2 9B is U+009B and is written
      // "\x9b".
      AppendHex(out, static_cast<unsigned char>(text[i + 1]));  // U+0080-U+009F
      i += 2;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
}

std::string EscapeTerminal(std::string_view text, LineFeeds feeds) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedTerminal(out, text, feeds);
  return out;
}

}  // namespace tarvex::tools
