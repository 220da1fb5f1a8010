#include "tools/env.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tarvex::tools {

namespace {
std::mutex g_mu;
std::string g_env;
std::string g_version;

std::string ReadStored(std::string& stored, const char* variable) {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (!stored.empty()) return stored;
  }
  std::string value = GetEnv(variable);
  std::lock_guard<std::mutex> lock(g_mu);
  if (stored.empty()) stored = value;
  return stored;
}
}  // namespace

void SetBuildEnvironment(std::string_view env) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_env = std::string(env);
}

void SetBuildVersion(std::string_view version) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_version = std::string(version);
}

std::string GetBuildEnvironment() { return ReadStored(g_env, "env"); }

bool IsProdEnvironment() { return GetBuildEnvironment() == "prod"; }

std::string GetBuildVersion() { return ReadStored(g_version, "version"); }

bool LookupEnv(const std::string& name, std::string& value) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return false;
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
