// The command layer: the command tree and its handlers.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

#include "internal/registry/registry.h"

namespace tarvex::commands {

class HelpFormatter;

class App {
 public:
  // Sets up logging, the registry of use cases and the command tree.
  void Init();
  // Builds the command tree over the given use cases (the last step of Init).
  void InitCommands(registry::UC uc);
  // Parses the command line and runs the chosen handler. Returns the exit
  // status: 1 when the parser refused the command line (it has reported why
  // on standard error) or the handler's run failed, else 0.
  int Execute(int argc, const char* const* argv);

  // The builders of the commands; each subcommand builder adds its command to
  // the given parent.
  std::unique_ptr<CLI::App> NewRootCommand();
  CLI::App* NewAnalyzeCommand(CLI::App& root);
  CLI::App* NewWalkCommand(CLI::App& root);
  CLI::App* NewWalkTemplateCommand(CLI::App& walk);
  CLI::App* NewConfigCommand(CLI::App& root);
  CLI::App* NewConfigSetCommand(CLI::App& config);
  CLI::App* NewConfigListCommand(CLI::App& config);
  CLI::App* NewLoginCommand(CLI::App& root);
  CLI::App* NewVersionCommand(CLI::App& root);
  CLI::App* NewRepoCommand(CLI::App& root);

  CLI::App* RootCommand() { return root_.get(); }

 private:
  struct RunFlags;
  struct ListFlags;
  struct LoginFlags;

  // Adds a subcommand with its use line, short help and, where it has one,
  // long help.
  CLI::App* addCommand(CLI::App& parent, const std::string& use, const std::string& short_help,
                       const std::string& long_help = "");
  // Adds the positional arguments; those past the ones the handler reads are
  // ignored. They are not listed in the help (the use line names them).
  static void addArgs(CLI::App& cmd, std::vector<std::string>& args);
  // Refuses the command line, as the parser does, when the command got fewer
  // than `min` positional arguments.
  static void requireArgs(const CLI::App& cmd, const std::vector<std::string>& args, size_t min);
  // Adds the project flags of `walk` and `repo`.
  static void addProjectFlags(CLI::App& cmd, RunFlags& flags);
  // The settings of a `walk` or `repo` run; logs its start.
  static model::Params projectParams(const RunFlags& flags);

  // The handlers. Each logs its outcome and tells whether the command
  // succeeded; one that failed ends the process with exit status 1 (finish).
  [[nodiscard]] bool runAnalyze(const RunFlags& flags);
  [[nodiscard]] bool runWalk(const RunFlags& flags);
  [[nodiscard]] bool runRepo(const RunFlags& flags);
  [[nodiscard]] bool runTemplate(const std::vector<std::string>& args);
  [[nodiscard]] bool runSet(const parts::config::Params& params);
  [[nodiscard]] bool runList(const ListFlags& flags);
  [[nodiscard]] bool runLogin(const LoginFlags& flags);
  // Sets the exit status of a handler's outcome.
  void finish(bool succeeded);

  std::unique_ptr<CLI::App> root_;
  registry::UC uc_;
  std::shared_ptr<HelpFormatter> formatter_;
  bool version_flag_ = false;
  int status_ = 0;
};

App NewApp();

// "Quelvo Tarvex <version>" and a line feed on standard output.
void PrintVersion();

}  // namespace tarvex::commands
