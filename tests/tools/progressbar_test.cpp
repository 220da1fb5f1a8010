// The console progress bar: its line, when it is drawn, and the log lines
// written while it stands.
#include "tools/progressbar.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "support/run.h"

namespace tarvex::tools {
namespace {

using testing::Screen;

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

// Off a terminal nothing of the bar is written (it still counts) and text
// goes out as it is; on one, a line written while the bar stands takes the
// row above it, and a bar let go before it is full ends its row.
TEST(ProgressBarTest, OnAndOffATerminal) {
  for (bool terminal : {false, true}) {
    std::ostringstream out;
    const Console console(out, terminal, 60);
    {
      ProgressBar bar(5, console);
      bar.Step("a.js");
      console.Write("3:04PM INF during\n");
      bar.Add(1);
      EXPECT_EQ(bar.Current(), 2);
    }
    console.Write("3:04PM INF after\n");
    if (!terminal) {
      EXPECT_EQ(out.str(), "3:04PM INF during\n3:04PM INF after\n");
      continue;
    }
    std::vector<std::string> rows = Screen(out.str());
    ASSERT_EQ(rows.size(), 3u) << out.str();
    EXPECT_EQ(rows[0], "3:04PM INF during");
    EXPECT_NE(rows[1].find("a.js   40% |"), std::string::npos) << rows[1];
    EXPECT_EQ(rows[2], "3:04PM INF after");
  }
}

// On a terminal, lines written by several threads while the bar advances each
// take a whole row above it; the bar ends on the last row.
TEST(ProgressBarTest, LogLinesNeverShareTheBarsRow) {
  constexpr int kThreads = 4;
  constexpr int kLines = 50;
  std::ostringstream out;
  const Console console(out, true, 60);
  {
    ProgressBar bar(int64_t{kThreads} * kLines, console);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kLines; ++i) {
          // Log lines, and the workers' lines that go through the same lock.
          if (i % 2 == 0) {
            console.Write("line " + std::to_string(t) + "-" + std::to_string(i) + "\n");
          } else {
            WriteLocked(out, "line " + std::to_string(t) + "-" + std::to_string(i) + "\n");
          }
          bar.Step("f" + std::to_string(t) + ".js");
        }
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_TRUE(bar.Finished());
  }
  std::vector<std::string> rows = Screen(out.str());
  ASSERT_EQ(rows.size(), static_cast<size_t>(kThreads * kLines + 1)) << out.str();
  const std::regex logLine(R"(line \d-\d+)");
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    EXPECT_TRUE(std::regex_match(rows[i], logLine)) << i << ": " << rows[i];
  }
  EXPECT_NE(rows.back().find("100% |"), std::string::npos) << rows.back();
  EXPECT_NE(rows.back().find("(200/200"), std::string::npos) << rows.back();
}

}  // namespace
}  // namespace tarvex::tools
