// Runs a program (usually the real tarvex binary) and collects what it wrote.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvex::testing {

struct RunResult {
  int exit_code = -1;  // -1 when killed by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

// Where the program's standard error goes; RunResult::err holds what it
// wrote there either way.
enum class ErrorStream {
  kPipe,
  kFile,
  kTerminal,  // a pseudo-terminal kTerminalColumns wide that passes bytes unchanged
};
inline constexpr int kTerminalColumns = 100;

struct RunOptions {
  std::string cwd;                                        // empty: inherit
  std::map<std::string, std::optional<std::string>> env;  // nullopt removes a variable
  bool clear_env = false;                                 // start from an empty environment
  std::string stdin_text;
  int timeout_seconds = 120;
  ErrorStream err_to = ErrorStream::kPipe;
};

RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options = {});

// Runs git in `dir` as a test's own repository: the variables with which a
// calling git (a hook, `rebase --exec`) points at another repository are
// removed, so the test never reads or changes the checkout it runs in.
RunResult RunGit(const std::string& dir, const std::vector<std::string>& args,
                 RunOptions options = {});

// The tarvex binary of this build.
std::string TarvexBinary();

// A fresh temporary directory, removed when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string Write(const std::string& relative, const std::string& content) const;
  std::string Read(const std::string& relative) const;

 private:
  std::string path_;
};

std::string ReadFileOrEmpty(const std::string& path);

// The rows a terminal shows after the text: a carriage return goes back to
// the start of the row, a line feed starts a new row, every other character
// (a UTF-8 sequence) takes one column. Blanks at the end of a row and a last
// empty row are dropped.
std::vector<std::string> Screen(const std::string& text);

}  // namespace tarvex::testing
