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

int main(int argc, char** argv) {
  using namespace tarvex;
  tools::SetBuildEnvironment(TARVEX_BUILD_ENV);
  tools::SetBuildVersion(TARVEX_BUILD_VERSION);
  cmd::InstallCrashSignalHandlers();
  try {
    model::InitTables();
    commands::App app = commands::NewApp();
    app.Init();
    cmd::SetCrashEnvironmentIsProd(tools::IsProdEnvironment());
    if (int status = app.Execute(argc, argv); status != 0) {
      std::fflush(stdout);
      std::exit(status);
    }
  } catch (...) {
    cmd::onExit(std::current_exception());
    std::fflush(stdout);
    // A crash is not a success.
    return 1;
  }
  std::fflush(stdout);
  return 0;
}
