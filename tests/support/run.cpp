/*
 * Runs a program as a child process and gathers its outputs and its exit code or signal, with
 * temporary directories and text helpers beside it. Run prepares the environment, the arguments
 * and the chosen kind of standard error, spawns the child, feeds its input, collects output until
 * it ends or the time is up, and then reaps the child. Closing descriptors is part of the
 * protocol: the end of a pipe is only seen once no process holds its writing end.
 */
#include "support/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tarvex::testing {

std::string TarvexBinary() { return TARVEX_BINARY; }

RunResult RunGit(const std::string& dir, const std::vector<std::string>& args, RunOptions options) {
  for (const char* name :
       {"GIT_DIR", "GIT_WORK_TREE", "GIT_COMMON_DIR", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY",
        "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_NAMESPACE", "GIT_PREFIX", "GIT_CONFIG",
        "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT"}) {
    // emplace leaves an entry the caller has set, so these are removed only by default. Inherited
    // values could point git at a repository other than `dir`.
    options.env.emplace(name, std::nullopt);
  }
  options.cwd = dir;
  return Run("/usr/bin/git", args, options);
}

namespace {

// A pseudo-terminal kTerminalColumns wide whose output is passed on
// unchanged (no line feed becomes a carriage return and a line feed).
void OpenTerminal(int& master, int& terminal) {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[256];
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
      ptsname_r(master, name, sizeof name) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  terminal = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) throw std::runtime_error("cannot open the pseudo-terminal");
  termios mode{};
  tcgetattr(terminal, &mode);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tcsetattr(terminal, TCSANOW, &mode);
  winsize size{};
  size.ws_row = 30;
  size.ws_col = kTerminalColumns;
  ioctl(terminal, TIOCSWINSZ, &size);
}

// The child's environment: ours unless cleared, with the options' changes.
std::vector<std::string> ChildEnvironment(const RunOptions& options) {
  std::map<std::string, std::string> env;
  if (!options.clear_env) {
    for (char** e = environ; *e != nullptr; ++e) {
      std::string kv = *e;
      size_t eq = kv.find('=');
      if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
  }
  for (const auto& [k, v] : options.env) {
    if (v) {
      env[k] = *v;
    } else {
      env.erase(k);
    }
  }
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  return env_strings;
}

// The texts as the null-ended list of pointers that a spawn takes.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  // The pointers borrow the strings' buffers, so `texts` must outlive them and stay unchanged.
  std::vector<char*> pointers;
  for (auto& s : texts) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Standard error: the child's end, and the end read while it runs (none for a
// file, which is read once it has ended).
struct ErrorEnds {
  int child = -1;
  int read = -1;
  std::string file;
};

ErrorEnds OpenErrorStream(ErrorStream to) {
  ErrorEnds ends;
  switch (to) {
    case ErrorStream::kPipe: {
      int err_pipe[2];
      if (pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
      ends.read = err_pipe[0];
      ends.child = err_pipe[1];
      break;
    }
    case ErrorStream::kFile: {
      ends.file = (std::filesystem::temp_directory_path() / "tarvex-stderr-XXXXXX").string();
      // mkostemp fills in the name in place, so `file` then holds the real path for reading and
      // unlinking later.
      ends.child = mkostemp(ends.file.data(), O_CLOEXEC);
      if (ends.child < 0) throw std::runtime_error("mkostemp failed");
      break;
    }
    case ErrorStream::kTerminal:
      OpenTerminal(ends.read, ends.child);
      break;
  }
  return ends;
}

// Writes the text into fd as far as the reader takes it, then closes fd.
void Feed(int fd, const std::string& text) {
  // Otherwise a child that ends without reading its input could kill the test process. The setting
  // holds for the whole process.
  signal(SIGPIPE, SIG_IGN);
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  close(fd);
}

// Reads standard output (out) and, unless it is -1, standard error (err) of
// the child pid into the result until both end or the time is up, when it
// kills the child; closes both; says whether it killed it.
bool Collect(pid_t pid, int out, int err, int timeout_seconds, RunResult& result) {
  // poll skips negative descriptors, which covers both an absent error stream and one closed
  // below.
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = err >= 0 ? 2 : 1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  bool killed = false;
  while (open_count > 0) {
    // Worked out anew each round, so that output or a signal does not extend the time. A remainder
    // under one millisecond becomes 0 and counts as time up; a negative wait must not reach poll,
    // which would then block without limit.
    int wait_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       deadline - std::chrono::steady_clock::now())
                                       .count());
    if (wait_ms <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    int n = poll(fds, 2, wait_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // revents also reports a hang-up; read then still returns what is buffered before it gives
      // 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      ssize_t r = read(fds[i].fd, buf, sizeof(buf));
      if (r > 0) {
        sinks[i]->append(buf, static_cast<size_t>(r));
      } else {  // the end of a pipe; a terminal whose last writer left reads EIO
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  // Descriptors are still open here only after a timeout or a failed poll.
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  return killed;
}

}  // namespace

RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options) {
  std::vector<std::string> env_strings = ChildEnvironment(options);
  std::vector<char*> envp = Pointers(env_strings);
  std::vector<std::string> argv_strings = {program};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv = Pointers(argv_strings);

  int in_pipe[2], out_pipe[2];
  // Close-on-exec keeps these descriptors out of the child; the copies that adddup2 makes below
  // lose the flag and stay open as 0, 1 and 2.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const ErrorEnds err = OpenErrorStream(options.err_to);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.child, 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // Our copies of the child's ends must go: while we hold a writing end, reading that pipe would
  // never reach its end.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err.child);
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    if (err.read >= 0) close(err.read);
    if (!err.file.empty()) unlink(err.file.c_str());
    throw std::runtime_error(std::string("spawn failed: ") + std::strerror(rc));
  }
  Feed(in_pipe[1], options.stdin_text);
  RunResult result;
  const bool killed = Collect(pid, out_pipe[0], err.read, options.timeout_seconds, result);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal sets `signal` and leaves exit_code at its initial value.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  // Read after waitpid, when the child can write no more.
  if (!err.file.empty()) {
    result.err = ReadFileOrEmpty(err.file);
    unlink(err.file.c_str());
  }
  // Added last, because the error file's content replaces result.err above.
  if (killed) result.err += "\n[killed after timeout]\n";
  return result;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tarvex-test-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  // Canonical, so that paths compare equal to what the program computes.
  path_ = std::filesystem::canonical(made).string();
}

TempDir::~TempDir() {
  // A destructor must not throw, so a failed removal is ignored.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& relative, const std::string& content) const {
  std::filesystem::path p = std::filesystem::path(path_) / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << content;
  return p.string();
}

std::string TempDir::Read(const std::string& relative) const {
  return ReadFileOrEmpty((std::filesystem::path(path_) / relative).string());
}

// A file that cannot be opened gives an empty string, so callers that must tell missing from empty
// have to check existence themselves.
std::string ReadFileOrEmpty(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<std::string> Screen(const std::string& text) {
  // One cell holds one UTF-8 character, so writing after a carriage return replaces whole
  // characters: abc, a carriage return and X show as Xbc.
  std::vector<std::vector<std::string>> rows(1);
  size_t column = 0;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\n') rows.emplace_back();
      column = 0;
      ++i;
      continue;
    }
    // Bytes of the form 10xxxxxx continue a character, so a three-byte character gives n = 3 and
    // fills one cell.
    size_t n = 1;
    while (i + n < text.size() && (text[i + n] & 0xC0) == 0x80) ++n;
    std::vector<std::string>& row = rows.back();
    if (row.size() <= column) row.resize(column + 1, " ");
    row[column++] = text.substr(i, n);
    i += n;
  }
  std::vector<std::string> shown;
  for (const auto& row : rows) {
    std::string line;
    for (const auto& c : row) line += c;
    // For a line of only spaces the search gives npos, and npos + 1 is 0, so the whole line goes.
    line.erase(line.find_last_not_of(' ') + 1);
    shown.push_back(line);
  }
  // A final newline opens one row too many, and only that one is dropped: a followed by two
  // newlines gives a and an empty line. Empty text gives an empty list.
  if (!shown.empty() && shown.back().empty()) shown.pop_back();
  return shown;
}

}  // namespace tarvex::testing
