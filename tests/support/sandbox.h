// A sandbox for code that uses the user's home directory, opens web
// addresses and talks to the platform: a temporary HOME, a fake `xdg-open`
// first on PATH that records the addresses it is given, the log lines
// captured, and a list of secrets that no captured line may hold (checked
// when the sandbox goes away). Environment variables it changes are
// restored.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/infrastructure/monitoring/logs/logs.h"
#include "support/run.h"
#include "tools/mutex.h"

namespace tarvex::testing {

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& Home() const { return home_; }
  // A path in the home directory.
  std::string HomePath(std::string_view name) const;

  // Sets (or, with nullopt, removes) a variable until the sandbox goes away.
  void SetEnv(const std::string& name, const std::optional<std::string>& value);
  // Points the platform's API, upload and web application hosts at one URL.
  void UsePlatform(const std::string& url);
  // Leaves no `xdg-open` on PATH, so the browser cannot be started.
  void BreakBrowser();

  // The log lines so far, without colours.
  std::vector<std::string> Lines() const;
  // All log lines and every text handed to Check, joined by line feeds.
  std::string Output() const;
  // Whether a log line holds the text.
  bool Logged(std::string_view text) const;
  // Lines at one level ("DBG", "INF", "ERR") that hold the text.
  int CountLogged(std::string_view level, std::string_view text) const;

  // The addresses given to the browser, waiting (up to 20 s) until there are
  // at least `at_least`.
  std::vector<std::string> OpenedUrls(size_t at_least = 0) const;

  // Secrets that must appear nowhere in the output.
  void AddSecret(std::string secret);
  // Adds a text (an error message, say) to the output that is checked.
  void Check(std::string_view text);

 private:
  TempDir dir_;
  std::string home_;
  std::string bin_;
  std::string opened_;
  std::map<std::string, std::optional<std::string>> saved_;
  logs::Options previous_;
  mutable tools::Mutex mu_;
  std::vector<std::string> lines_ GUARDED_BY(mu_);
  std::vector<std::string> checked_ GUARDED_BY(mu_);
  std::vector<std::string> secrets_;
};

}  // namespace tarvex::testing
