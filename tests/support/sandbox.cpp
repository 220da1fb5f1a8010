/*
 * Gives a test a private home, a private PATH and a captured log, then undoes all of it on
 * destruction. Every environment change goes through SetEnv, which remembers the value from before
 * the first change so the destructor can put it back. The log sink fills lines_ under mu_, and
 * Check fills checked_ under the same lock; Output joins both for the final search for secrets.
 * Opened addresses come from a separate shell process, so they travel through a file that
 * OpenedUrls polls.
 */
#include "support/sandbox.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace tarvex::testing {

Sandbox::Sandbox() {
  home_ = dir_.path() + "/home";
  bin_ = dir_.path() + "/bin";
  opened_ = dir_.path() + "/opened";
  std::filesystem::create_directories(home_);
  std::filesystem::create_directories(bin_);
  std::string script = bin_ + "/xdg-open";
  {
    // The block closes the stream, so the script is complete on disk before it is made executable
    // and can be run.
    std::ofstream out(script);
    out << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_ << "'\n";
  }
  chmod(script.c_str(), 0755);
  SetEnv("HOME", home_);
  const char* path = std::getenv("PATH");
  // The fake comes first, so a lookup by name finds it before a real one; the rest of PATH stays
  // usable for other programs.
  SetEnv("PATH", bin_ + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
  for (const char* name : {"TX_CLIENT_ID", "TX_CLIENT_SECRET", "TARVEX_API_URL",
                           "TARVEX_UPLOAD_URL", "TARVEX_APP_URL", "TARVEX_DOMAIN"}) {
    SetEnv(name, std::nullopt);
  }
  logs::Options options;
  options.min_level = logs::Level::Debug;
  options.with_caller = false;
  options.color = false;
  // The sink holds `this`, so the object must stay at one address, and the destructor has to
  // replace the sink before the members go away.
  previous_ = logs::Configure(options, [this](std::string_view line) {
    tools::MutexLock lock(mu_);
    lines_.emplace_back(line);
  });
}

Sandbox::~Sandbox() {
  logs::Configure(previous_);
  std::string output = Output();
  for (const std::string& secret : secrets_) {
    // EXPECT rather than ASSERT lets the destructor go on to restore the environment after a
    // failure. An empty secret would be found at position 0 and always fail.
    EXPECT_EQ(output.find(secret), std::string::npos) << "a secret appears in the output:\n"
                                                      << output;
  }
  for (const auto& [name, value] : saved_) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

std::string Sandbox::HomePath(std::string_view name) const {
  return home_ + "/" + std::string(name);
}

void Sandbox::SetEnv(const std::string& name, const std::optional<std::string>& value) {
  // Only the first change records the old value: when BreakBrowser sets PATH after the constructor
  // did, the value from before the sandbox is still the one restored.
  if (saved_.find(name) == saved_.end()) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

void Sandbox::UsePlatform(const std::string& url) {
  SetEnv("TARVEX_API_URL", url);
  SetEnv("TARVEX_UPLOAD_URL", url);
  SetEnv("TARVEX_APP_URL", url);
}

void Sandbox::BreakBrowser() {
  std::string empty = dir_.path() + "/nobrowser";
  std::filesystem::create_directories(empty);
  // PATH is replaced as a whole, so no other program can be found by name through it either.
  SetEnv("PATH", empty);
}

std::vector<std::string> Sandbox::Lines() const {
  tools::MutexLock lock(mu_);
  return lines_;
}

std::string Sandbox::Output() const {
  tools::MutexLock lock(mu_);
  std::string out;
  for (const auto& l : lines_) out += l + "\n";
  // Checked texts follow all log lines, so the order here is not the order in time.
  for (const auto& t : checked_) out += t + "\n";
  return out;
}

bool Sandbox::Logged(std::string_view text) const {
  for (const auto& l : Lines()) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

int Sandbox::CountLogged(std::string_view level, std::string_view text) const {
  int n = 0;
  // The spaces make the level match as a whole word, which relies on colour being off: "ERR" does
  // not match "ERROR".
  std::string tag = " " + std::string(level) + " ";
  for (const auto& l : Lines()) {
    if (l.find(tag) != std::string::npos && l.find(text) != std::string::npos) ++n;
  }
  return n;
}

std::vector<std::string> Sandbox::OpenedUrls(size_t at_least) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (true) {
    std::vector<std::string> urls;
    std::istringstream in(ReadFileOrEmpty(opened_));
    for (std::string line; std::getline(in, line);) urls.push_back(line);
    // With `at_least` 0 the first read returns at once. After the deadline a shorter list comes
    // back without a failure, so the caller must check its size.
    if (urls.size() >= at_least || std::chrono::steady_clock::now() > deadline) return urls;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Sandbox::AddSecret(std::string secret) { secrets_.push_back(std::move(secret)); }

void Sandbox::Check(std::string_view text) {
  tools::MutexLock lock(mu_);
  checked_.emplace_back(text);
}

}  // namespace tarvex::testing
