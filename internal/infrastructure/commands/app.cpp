#include "internal/infrastructure/commands/app.h"

#include <cstdio>
#include <iostream>

#include "internal/infrastructure/monitoring/logs/logs.h"
#include "tools/env.h"

namespace tarvex::commands {

App NewApp() { return App(); }

void PrintVersion() {
  std::string line = "Quelvo Tarvex " + tools::GetBuildVersion() + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void App::Init() {
  logs::InitLogger();
  uc_ = registry::NewUC();
  root_ = NewRootCommand();
}

std::unique_ptr<CLI::App> App::NewRootCommand() {
  auto root = std::make_unique<CLI::App>("", "tarvex");
  root->set_help_flag("-h,--help", "help for tarvex");
  root->add_flag("-v,--version", version_flag_, "Show current TX version");
  root->allow_extras(false);
  root->callback([this, r = root.get()] {
    if (!r->get_subcommands().empty()) return;
    if (version_flag_) {
      PrintVersion();
      return;
    }
    std::cout << r->help() << std::flush;
  });
  NewVersionCommand(*root);
  return root;
}

CLI::App* App::NewVersionCommand(CLI::App& root) {
  CLI::App* cmd = root.add_subcommand("version", "Show current TX version");
  cmd->allow_extras(true);
  cmd->callback([] { PrintVersion(); });
  return cmd;
}

bool App::Execute(int argc, const char* const* argv) {
  try {
    root_->parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << root_->help() << std::flush;
    return true;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << root_->help("", CLI::AppFormatMode::All) << std::flush;
    return true;
  } catch (const CLI::ParseError& e) {
    std::cerr << "Error: " << e.what() << "\n" << std::flush;
    return false;
  }
  return true;
}

}  // namespace tarvex::commands
