#include "tools/substring_index.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvex::tools {
namespace {

// Every substring of the indexed text is found, and a text is found only when
// it is one, after each piece appended (bytes of every value included).
TEST(SubstringIndexTest, AgreesWithASearchOfTheText) {
  const std::string pieces[] = {"abcbcabca\n", std::string("x\0y", 3), "bcab",
                                "\xff\x80 ",   "aaaaaaaaab",           "abcabcabc\n"};
  const std::string absent[] = {"cc",       "abcd",   std::string("\0\0", 2),
                                "\x80\xff", "ba\n\n", "aaaaaaaaaaa"};
  SubstringIndex index;
  std::string text;
  EXPECT_TRUE(index.Contains(""));
  EXPECT_FALSE(index.Contains("a"));
  for (const std::string& piece : pieces) {
    index.Append(piece);
    text += piece;
    for (size_t from = 0; from < text.size(); ++from) {
      for (size_t length = 1; from + length <= text.size(); ++length) {
        ASSERT_TRUE(index.Contains(text.substr(from, length))) << from << "+" << length;
      }
    }
    for (const std::string& other : absent) {
      EXPECT_EQ(index.Contains(other), text.find(other) != std::string::npos) << other;
    }
  }
}

}  // namespace
}  // namespace tarvex::tools
