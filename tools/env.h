// Build environment and version, and environment-variable reads that end the
// process when a required variable is missing.
#pragma once

#include <string>
#include <string_view>

namespace tarvex::tools {

void SetBuildEnvironment(std::string_view env);
void SetBuildVersion(std::string_view version);

// The stored build environment; while it is empty, the variable "env" is read
// (and stored) at every call.
std::string GetBuildEnvironment();
bool IsProdEnvironment();
// The stored build version; while it is empty, read from "version".
std::string GetBuildVersion();

// The value of an environment variable (possibly empty). When it is not set at
// all, prints "Environment variable not found: <name>" on standard output and
// ends the process with exit status 1.
std::string GetEnv(const std::string& name);

// The value of an environment variable, or nullopt-like empty flag: returns
// false when unset. Never ends the process.
bool LookupEnv(const std::string& name, std::string& value);

}  // namespace tarvex::tools
