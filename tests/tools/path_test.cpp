/*
 * Pins the lexical path functions with tables of inputs and expected results: cleaning, joining,
 * splitting, making absolute, relating two paths and testing containment.
 */
#include "tools/path.h"

#include <gtest/gtest.h>

namespace tarvex::tools::path {
namespace {

TEST(PathTest, Clean) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},       {".", "."},        {"a/b/../c", "a/c"},    {"a//b/./c/", "a/b/c"},
      {"/../a", "/a"}, {"../a/..", ".."}, {"a/../..", ".."},      {"/", "/"},
      {"//x//", "/x"}, {"./a", "a"},      {"a/b/../../..", ".."},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Clean(in), want) << in;
}

TEST(PathTest, JoinBaseDirExt) {
  EXPECT_EQ(Join("a", "b"), "a/b");
  EXPECT_EQ(Join("a/", "/b"), "a/b");
  EXPECT_EQ(Join("", "b"), "b");
  EXPECT_EQ(Join("", ""), "");
  EXPECT_EQ(Join("/root", "../x"), "/x");
  EXPECT_EQ(Join({"a", "", "c"}), "a/c");

  const std::pair<const char*, const char*> bases[] = {
      {"src/", "src"}, {".", "."}, {"", "."}, {"/", "/"}, {"a/b.js", "b.js"}, {"b", "b"}};
  for (const auto& [in, want] : bases) EXPECT_EQ(Base(in), want) << in;

  EXPECT_EQ(Dir("a/b"), "a");
  EXPECT_EQ(Dir("b"), ".");
  EXPECT_EQ(Dir("/b"), "/");
  // The trailing slash leaves an empty last element, so the result is all that stands before it,
  // /a/b and not /a.
  EXPECT_EQ(Dir("/a/b/"), "/a/b");

  EXPECT_EQ(Ext("a/b.test.js"), ".js");
  // Only a dot in the last element counts; the one in a.d belongs to a folder.
  EXPECT_EQ(Ext("a.d/b"), "");
  EXPECT_EQ(Ext(".gitignore"), ".gitignore");
}

TEST(PathTest, AbsAndRel) {
  std::string wd = Getwd();
  ASSERT_FALSE(wd.empty());
  std::string out;
  ASSERT_TRUE(Abs("x/../y", out));
  EXPECT_EQ(out, Join(wd, "y"));
  ASSERT_TRUE(Abs("/a/./b", out));
  EXPECT_EQ(out, "/a/b");

  const std::tuple<const char*, const char*, const char*> rels[] = {
      {"/a/b", "/a/b/c/d.cpp", "c/d.cpp"},
      {"/a/b", "/a/x/y", "../x/y"},
      {"/a/b", "/a/b", "."},
      {"a", "b", "../b"},
  };
  for (const auto& [base, target, want] : rels) {
    ASSERT_TRUE(Rel(base, target, out)) << base << " " << target;
    EXPECT_EQ(out, want);
  }
  EXPECT_FALSE(Rel("/a", "b", out));
  // What folder lies below ".." on the way back cannot be told from the text, so no relative path
  // exists.
  EXPECT_FALSE(Rel("..", "a", out));
}

TEST(PathTest, IsWithin) {
  EXPECT_TRUE(IsWithin("/a/b", "/a/b"));
  EXPECT_TRUE(IsWithin("/a/b", "/a/b/c"));
  // /a/bc begins with the characters of /a/b but not with its whole elements; a bare prefix
  // comparison would accept it.
  EXPECT_FALSE(IsWithin("/a/b", "/a/bc"));
  EXPECT_FALSE(IsWithin("/a/b", "/a"));
  EXPECT_TRUE(IsWithin("/", "/x"));
}

}  // namespace
}  // namespace tarvex::tools::path
