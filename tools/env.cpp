/*
 * Keeps the build environment and version under one lock and falls back on environment variables
 * while they are empty. A required variable that is unset ends the process; LookupEnv only reports
 * it.
 */
#include "tools/env.h"

#include <cstdio>
#include <cstdlib>

#include "tools/mutex.h"

namespace tarvex::tools {

namespace {
// The build values, set by the program or else read from the environment.
enum Stored { kEnv, kVersion, kStoredCount };
Mutex g_mu;
std::string g_stored[kStoredCount] GUARDED_BY(g_mu);

std::string ReadStored(Stored which, const char* variable) {
  {
    MutexLock lock(g_mu);
    if (!g_stored[which].empty()) return g_stored[which];
  }
  // Read with the lock released, as GetEnv may print and end the process.
  std::string value = GetEnv(variable);
  MutexLock lock(g_mu);
  // Checked again because another thread may have stored a value in between; that value stays and
  // is returned.
  if (g_stored[which].empty()) g_stored[which] = value;
  return g_stored[which];
}

void SetStored(Stored which, std::string_view value) {
  MutexLock lock(g_mu);
  g_stored[which] = std::string(value);
}
}  // namespace

void SetBuildEnvironment(std::string_view env) { SetStored(kEnv, env); }

void SetBuildVersion(std::string_view version) { SetStored(kVersion, version); }

std::string GetBuildEnvironment() { return ReadStored(kEnv, "env"); }

bool IsProdEnvironment() { return GetBuildEnvironment() == "prod"; }

std::string GetBuildVersion() { return ReadStored(kVersion, "version"); }

bool LookupEnv(const std::string& name, std::string& value) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return false;
  // Copied at once, as a later change of the environment may invalidate the pointer.
  value = v;
  return true;
}

std::string GetEnv(const std::string& name) {
  std::string value;
  if (!LookupEnv(name, value)) {
    std::fprintf(stdout, "Environment variable not found: %s\n", name.c_str());
    std::fflush(stdout);
    std::exit(1);
  }
  return value;
}

}  // namespace tarvex::tools
