// What the fuzz targets share: the process set-up (log lines formatted but
// dropped, a scratch directory, the build variables), a check that ends the
// process as a finding, and a loopback stand-in of the package registries.
#pragma once

#include <string>
#include <string_view>

namespace tarvex::fuzz {

// Sets the process up once: HOME becomes a directory of the scratch
// directory. The LLVMFuzzerInitialize of this library calls it; a target that
// needs more set-up defines its own, which calls it first.
void Init();

// A directory of this process, removed when the process ends normally.
const std::string& ScratchDir();

// Creates the directories of a path (the last step included).
void MakeDirs(const std::string& path);
// Creates or replaces a file with the bytes.
void WriteFile(const std::string& path, std::string_view bytes);
// The bytes of a file; ends the process when it cannot be read.
std::string ReadFile(const std::string& path);

// Ends the process with the message: libFuzzer keeps the input as a crash.
[[noreturn]] void Fail(std::string_view what, const char* file, int line);

// Starts (once) an HTTP server on 127.0.0.1 that answers every npm and PyPI
// document request with a small document without keywords, and points
// TARVEX_NPM_REGISTRY_URL and TARVEX_PYPI_URL at it: packages are then
// classified by their names, and no request leaves the machine.
void StartRegistryStandIn();

}  // namespace tarvex::fuzz

// A property of the code under test; its failure is a finding.
#define TARVEX_FUZZ_CHECK(cond) \
  ((cond) ? static_cast<void>(0) : ::tarvex::fuzz::Fail(#cond, __FILE__, __LINE__))
