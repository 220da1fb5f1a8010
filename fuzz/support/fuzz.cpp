#include "support/fuzz.h"

#include <httplib.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "internal/infrastructure/monitoring/logs/logs.h"

namespace tarvex::fuzz {

namespace {

void RemoveScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(ScratchDir(), ec);
}

}  // namespace

const std::string& ScratchDir() {
  static const std::string dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvex-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      Fail("cannot make the scratch directory", __FILE__, __LINE__);
    return pattern;
  }();
  return dir;
}

void Init() {
  static const bool done = [] {
    // Every line is formatted (escaping and all) but none is written: the
    // console would cost more than the code under test.
    logs::Options options;
    options.min_level = logs::Level::Debug;
    options.color = false;
    logs::Configure(options, [](std::string_view) {});
    setenv("env", "test", 0);
    setenv("version", "v0.0.0-fuzz", 0);
    std::string home = ScratchDir() + "/home";
    MakeDirs(home);
    setenv("HOME", home.c_str(), 1);
    // Loopback stand-ins only, never through a proxy.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    std::atexit(RemoveScratchDir);
    return true;
  }();
  (void)done;
}

void MakeDirs(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) Fail("cannot make " + path + ": " + ec.message(), __FILE__, __LINE__);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) Fail("cannot write " + path, __FILE__, __LINE__);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path, __FILE__, __LINE__);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Fail(std::string_view what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %.*s\n", file, line, static_cast<int>(what.size()),
               what.data());
  std::abort();
}

void StartRegistryStandIn() {
  static const bool started = [] {
    // Lives as long as the process; its thread is never joined.
    auto* server = new httplib::Server;
    // One connection serves every look-up of the shared client.
    server->set_keep_alive_max_count(1 << 30);
    server->set_keep_alive_timeout(3600);
    server->Get(R"(/pypi/[^/]+/json)", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"info":{"keywords":"","summary":"A project"}})", "application/json");
    });
    server->Get(R"(/.+/latest)", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"keywords":[],"description":"A package"})", "application/json");
    });
    int port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0) Fail("the registry stand-in cannot listen", __FILE__, __LINE__);
    // The socket listens once bound: requests wait until the thread accepts.
    std::thread([server] { server->listen_after_bind(); }).detach();
    std::string url = "http://127.0.0.1:" + std::to_string(port);
    setenv("TARVEX_NPM_REGISTRY_URL", url.c_str(), 1);
    setenv("TARVEX_PYPI_URL", url.c_str(), 1);
    return true;
  }();
  (void)started;
}

}  // namespace tarvex::fuzz

// Weak: a target's own definition takes its place.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int*, char***) {
  tarvex::fuzz::Init();
  return 0;
}
