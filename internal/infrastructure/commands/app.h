// The command layer: the command tree and its handlers.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>

#include "internal/registry/registry.h"

namespace tarvex::commands {

class App {
 public:
  // Sets up logging, the registry of use cases and the command tree.
  void Init();
  // Parses the command line and runs the chosen handler. Returns false when
  // the parser refused the command line (it has reported why on standard
  // error).
  bool Execute(int argc, const char* const* argv);

  std::unique_ptr<CLI::App> NewRootCommand();
  CLI::App* NewVersionCommand(CLI::App& root);

  CLI::App* RootCommand() { return root_.get(); }

 private:
  std::unique_ptr<CLI::App> root_;
  registry::UC uc_;
  bool version_flag_ = false;
};

App NewApp();

// "Quelvo Tarvex <version>" and a line feed on standard output.
void PrintVersion();

}  // namespace tarvex::commands
