#include <cstdio>
#include <cstdlib>
#include <exception>

#include "cmd/on_exit.h"
#include "internal/domain/model/attributes.h"
#include "internal/infrastructure/commands/app.h"
#include "tools/env.h"

#ifndef TARVEX_BUILD_ENV
#define TARVEX_BUILD_ENV ""
#endif
#ifndef TARVEX_BUILD_VERSION
#define TARVEX_BUILD_VERSION ""
#endif
// Sanitizer builds free everything at exit, so that their checks see it.
#ifndef TARVEX_FREE_AT_EXIT
#define TARVEX_FREE_AT_EXIT 0
#endif

#ifdef TARVEX_JEMALLOC_CONF
// One arena for every thread: what one worker frees once a file is analysed,
// the worker of the next file reuses, so that the memory a run holds follows
// the files in flight rather than what each thread once held (with an arena
// per thread each kept its own largest file's memory to the end). The
// thread caches keep the common allocations off the arena's lock.
extern "C" {
// NOLINTNEXTLINE(bugprone-reserved-identifier): jemalloc reads this name
const char* malloc_conf = "narenas:1";
}
#endif

namespace {

// Flushes the standard streams and, outside sanitizer builds, ends the
// process right away: the command has written and closed all it writes (its
// files, the result file) and its workers are gone, so the run's analysis
// graph and caches need not be taken apart piece by piece, which on a large
// project takes a good part of a second.
void Finish(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  if (!TARVEX_FREE_AT_EXIT) std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarvex;
  tools::SetBuildEnvironment(TARVEX_BUILD_ENV);
  tools::SetBuildVersion(TARVEX_BUILD_VERSION);
  cmd::InstallCrashSignalHandlers();
  cmd::InstallStopSignalHandlers();
  int status = 0;
  try {
    model::InitTables();
    commands::App app = commands::NewApp();
    app.Init();
    cmd::SetCrashEnvironmentIsProd(tools::IsProdEnvironment());
    status = app.Execute(argc, argv);
    Finish(status);
  } catch (...) {
    cmd::onExit(std::current_exception());
    std::fflush(stdout);
    // A crash is not a success.
    return 1;
  }
  std::fflush(stdout);
  return status;
}
