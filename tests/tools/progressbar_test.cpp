// The console progress bar: its line, and when it is drawn.
#include "tools/progressbar.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tarvex::tools {
namespace {

// Columns, not bytes: the bar's blocks take three bytes each.
size_t Columns(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(ProgressBarTest, Line) {
  const std::string line = ProgressBar::Render("app.js", 42, 100, 2.0, 60);
  EXPECT_EQ(line.rfind("app.js   42% |", 0), 0u) << line;
  EXPECT_NE(line.find("| (42/100, 21 it/s)"), std::string::npos) << line;
  EXPECT_EQ(Columns(line), 60u) << line;

  // A long description is cut to leave the bar room; a slow rate keeps a
  // decimal.
  const std::string cut = ProgressBar::Render(std::string(200, 'x'), 1, 3, 4.0, 60);
  EXPECT_LE(Columns(cut), 60u) << cut;
  EXPECT_NE(cut.find("(1/3, 0.2 it/s)"), std::string::npos) << cut;
  EXPECT_NE(ProgressBar::Render("", 0, 0, 0, 40).find("100% |"), std::string::npos);
}

TEST(ProgressBarTest, DrawnWhenMadeAndEndsItsLineWhenFull) {
  std::ostringstream out;
  ProgressBar bar(3, out, 50);
  EXPECT_NE(out.str().find("(0/3"), std::string::npos);
  EXPECT_EQ(out.str().find('\n'), std::string::npos);
  bar.Step("a.js");
  bar.Step("b.js");
  bar.Step("c.js");
  EXPECT_TRUE(bar.Finished());
  const std::string text = out.str();
  EXPECT_EQ(text.back(), '\n');
  const std::string last = text.substr(text.rfind('\r') + 1);
  EXPECT_EQ(last.rfind("c.js  100% |", 0), 0u) << last;
  EXPECT_NE(last.find("(3/3"), std::string::npos) << last;
  // Nothing more once full.
  bar.Add(1);
  EXPECT_EQ(out.str(), text);
}

}  // namespace
}  // namespace tarvex::tools
