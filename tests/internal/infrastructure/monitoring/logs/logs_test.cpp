/*
 * Checks how log lines are laid out, filtered and escaped. FormatLine is called directly with
 * fixed options, time and source location, so whole lines can be compared. Configure swaps in a
 * sink that collects lines, which covers the level filter and format functions such as InfoF and
 * ErrorF. InitLogger runs in a child process whose environment the test sets, and the child's
 * stderr is examined. Configure changes state shared by the process, so a test that calls it puts
 * the previous options back.
 */
#include "internal/infrastructure/monitoring/logs/logs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "support/run.h"
#include "tools/env.h"

namespace tarvex::logs {
namespace {

// Only hour and minute are set, the other fields stay zero. The expected lines use a 12-hour
// clock, so hour 0 must print as 12 AM, 12 as 12 PM and 19 as 7 PM.
std::tm At(int hour, int minute) {
  std::tm t{};
  t.tm_hour = hour;
  t.tm_min = minute;
  return t;
}

// current() is called in the body, not as a default argument, so the location is this line for
// every caller. Tests that need the number read it from loc.line().
std::source_location Here() { return std::source_location::current(); }

TEST(LogsTest, LineFormatWithoutColour) {
  Options o;
  o.color = false;
  o.with_caller = false;
  EXPECT_EQ(FormatLine(o, Level::Info, "hello", nullptr, Here(), At(19, 5)), "7:05PM INF hello\n");
  EXPECT_EQ(FormatLine(o, Level::Debug, "x", nullptr, Here(), At(0, 0)), "12:00AM DBG x\n");
  EXPECT_EQ(FormatLine(o, Level::Debug, "x", nullptr, Here(), At(12, 59)), "12:59PM DBG x\n");
  model::Error err = model::ErrInternal;
  EXPECT_EQ(FormatLine(o, Level::Error, "", &err, Here(), At(9, 3)),
            "9:03AM ERR error=\"internal error\"\n");
  // The text after error= is quoted when it has a blank, as in internal error, while a plain word
  // stays bare.
  model::Error bare = model::Error::New("bare");
  EXPECT_EQ(FormatLine(o, Level::Fatal, "", &bare, Here(), At(9, 3)), "9:03AM FTL error=bare\n");
  model::Error tricky = model::Error::New("a\"b\\c\nd");
  EXPECT_EQ(FormatLine(o, Level::Error, "", &tricky, Here(), At(9, 3)),
            "9:03AM ERR error=\"a\\\"b\\\\c\\nd\"\n");
  // A message with line feeds is written unchanged.
  EXPECT_EQ(FormatLine(o, Level::Info, "a\nb", nullptr, Here(), At(1, 1)), "1:01AM INF a\nb\n");
}

TEST(LogsTest, CallerIsRelativeToTheWorkingDirectory) {
  Options o;
  o.color = false;
  o.with_caller = true;
  o.working_dir = TARVEX_SOURCE_DIR;
  std::source_location loc = Here();
  std::string line = FormatLine(o, Level::Info, "m", nullptr, loc, At(15, 4));
  EXPECT_EQ(line, "3:04PM INF tests/internal/infrastructure/monitoring/logs/logs_test.cpp:" +
                      std::to_string(loc.line()) + " > m\n");
}

TEST(LogsTest, ColouredPieces) {
  Options o;
  o.color = true;
  o.with_caller = true;
  // The path shown for the caller then depends on where the source was built, so the checks
  // compare only what comes before and after it.
  o.working_dir = "/nowhere-else";
  model::Error err = model::ErrInternal;
  std::source_location loc = Here();
  std::string line = FormatLine(o, Level::Error, "", &err, loc, At(15, 4));
  std::string want = "\x1b[90m3:04PM\x1b[0m \x1b[1m\x1b[31mERR\x1b[0m\x1b[0m \x1b[1m";
  EXPECT_EQ(line.substr(0, want.size()), want);
  EXPECT_NE(
      line.find(
          "\x1b[0m\x1b[36m >\x1b[0m \x1b[36merror=\x1b[0m\x1b[31m\"internal error\"\x1b[0m\n"),
      std::string::npos);
  o.with_caller = false;
  EXPECT_EQ(FormatLine(o, Level::Debug, "d", nullptr, loc, At(15, 4)),
            "\x1b[90m3:04PM\x1b[0m \x1b[33mDBG\x1b[0m d\n");
  EXPECT_EQ(FormatLine(o, Level::Info, "i", nullptr, loc, At(15, 4)),
            "\x1b[90m3:04PM\x1b[0m \x1b[32mINF\x1b[0m i\n");
}

TEST(LogsTest, LevelsCallersAndSink) {
  std::vector<std::string> lines;
  Options o;
  o.color = false;
  o.with_caller = true;
  o.min_level = Level::Info;
  o.working_dir = TARVEX_SOURCE_DIR;
  Options previous = Configure(o, [&](std::string_view l) { lines.emplace_back(l); });
  Debug("dropped");
  Info("kept");
  InfoF("n={} s={}", 3, "x");
  DebugF("dropped {}", 1);
  ErrorF("bad {}", "thing");
  Error(model::ErrUnknownLanguage);
  // This comes before the first ASSERT, because a failing ASSERT returns at once and would leave
  // the logger with a sink that refers to the destroyed vector.
  Configure(previous);
  // Six calls were made and the two at Debug fall below min_level, which leaves four.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("INF tests/internal/infrastructure/monitoring/logs/logs_test.cpp:"),
            std::string::npos);
  EXPECT_NE(lines[0].find(" > kept\n"), std::string::npos);
  EXPECT_NE(lines[1].find(" > n=3 s=x\n"), std::string::npos);
  EXPECT_NE(lines[2].find("ERR "), std::string::npos);
  EXPECT_NE(lines[2].find(" > bad thing\n"), std::string::npos);
  EXPECT_NE(lines[3].find(" > error=\"unknown language\"\n"), std::string::npos);
}

// Names and messages from outside show their control characters as escapes:
// the arguments of a format their line feeds too, a whole message (laid out
// in lines by the program) keeps them.
TEST(LogsTest, TextFromOutsideCannotDriveTheTerminal) {
  Options o;
  o.color = false;
  o.with_caller = false;
  EXPECT_EQ(
      FormatLine(o, Level::Info, "tree:\n- /a\x1b[2J\x07\r\xc2\x9b", nullptr, Here(), At(1, 1)),
      "1:01AM INF tree:\n- /a\\x1b[2J\\x07\\x0d\\x9b\n");
  model::Error err = model::Error::New("open \x1b[31m\xc2\x9b\xff");
  EXPECT_EQ(FormatLine(o, Level::Error, "", &err, Here(), At(1, 1)),
            "1:01AM ERR error=\"open \\x1b[31m\\x9b\\xff\"\n");

  std::vector<std::string> lines;
  Options previous = Configure(o, [&](std::string_view l) { lines.emplace_back(l); });
  // The line feed inside an argument comes out as \x0a, so the text after it cannot start a line
  // that passes for a log entry of its own.
  InfoF("route {} in {} ({} routes)", "/a\x1b]0;t\x07", "x\nINF forged.js", 3);
  ErrorF("failed: {}", model::Error::New("bad\rname"));
  // An error the program laid out in lines keeps them (its outside text was
  // escaped when it was made); wrapped again, it is one line as any other.
  const model::Error laid =
      model::Error::WrapLines(model::ErrParseArguments, "bad key 'k\\x0a'\nHelp:\n  k\x1b  a key");
  ErrorF("Error: {}", laid);
  // Here laid goes in as plain text through Message(), so the line feeds that survived in the call
  // before now become \x0a.
  ErrorF("Error: {}", model::Error::Wrapf(laid, "{}: more", laid.Message()));
  Configure(previous);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("INF route /a\\x1b]0;t\\x07 in x\\x0aINF forged.js (3 routes)\n"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("ERR failed: bad\\x0dname\n"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("ERR Error: bad key 'k\\x0a'\nHelp:\n  k\\x1b  a key\n"),
            std::string::npos)
      << lines[2];
  EXPECT_TRUE(laid.Is(model::ErrParseArguments));
  EXPECT_NE(lines[3].find("ERR Error: bad key 'k\\x0a'\\x0aHelp:\\x0a  k\\x1b  a key: more\n"),
            std::string::npos)
      << lines[3];
}

// The real program with a pinned time zone: the level, the environment's
// effect on callers and NO_COLOR.
TEST(LogsTest, EnvironmentDecidesLevelAndCallers) {
  // The binary logs nothing yet on its own; check InitLogger through a child
  // process of this test program instead.
  testing::RunOptions opts;
  opts.env["TZ"] = "UTC";
  opts.env["NO_COLOR"] = "1";
  opts.env["env"] = "prod";
  // The filter limits the child to LogsChild.Emit, and the next variable keeps that test from
  // skipping itself.
  opts.env["GTEST_FILTER"] = "LogsChild.Emit";
  opts.env["TARVEX_LOGS_CHILD"] = "1";
  auto r = testing::Run("/proc/self/exe", {}, opts);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("DBG"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" INF child-info\n"), std::string::npos) << r.err;
  // A caller is followed by " > ", so its absence shows that prod logs none.
  EXPECT_EQ(r.err.find(" > "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);

  opts.env["env"] = "dev";
  opts.env["NO_COLOR"] = "";
  r = testing::Run("/proc/self/exe", {}, opts);
  EXPECT_NE(r.err.find("DBG"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("logs_test.cpp:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find('\x1b'), std::string::npos);
}

// Does its work only in the child process; in a normal run the variable is unset and it skips. The
// parent judges its output through stderr.
TEST(LogsChild, Emit) {
  if (std::getenv("TARVEX_LOGS_CHILD") == nullptr)
    GTEST_SKIP() << "run by EnvironmentDecidesLevelAndCallers";
  tools::SetBuildEnvironment("");
  InitLogger();
  Debug("child-debug");
  Info("child-info");
}

}  // namespace
}  // namespace tarvex::logs
