/*
 * Spawns the platform's handler with the address as an argument of its own, then passes the
 * child's pid to a detached thread that waits for it. The caller learns only whether the spawn
 * succeeded.
 */
#include "tools/open_url.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace tarvex::tools {

model::Error OpenUrl(const std::string& url) {
#if defined(_WIN32)
  const char* program = "rundll32";
  std::string arg0 = program;
  std::string handler = "url.dll,FileProtocolHandler";
  char* argv[] = {arg0.data(), handler.data(), const_cast<char*>(url.c_str()), nullptr};
#else
  const char* program = "xdg-open";
  std::string arg0 = program;
  char* argv[] = {arg0.data(), const_cast<char*>(url.c_str()), nullptr};
#endif
  pid_t pid = 0;
  // posix_spawnp returns the error number instead of setting errno, hence strerror(rc) below.
  int rc = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
  if (rc != 0) {
    return model::Error::New(std::string("exec: \"") + program + "\": " + std::strerror(rc));
  }
  // Reap the handler in the background so it leaves no zombie; nobody waits
  // for its outcome.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return {};
}

}  // namespace tarvex::tools
