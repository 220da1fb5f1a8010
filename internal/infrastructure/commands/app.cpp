/*
 * Builds the command line with CLI11, runs the chosen command and turns its outcome into an exit
 * status. InitCommands stores the use cases and builds the command tree; it has to run before
 * Execute, which dereferences root_. While Execute parses, CLI11 fires the callbacks of the
 * commands it met: they check the argument count, call a run handler, and hand its result to
 * finish, which records a failure in status_. Options write through references into flag structs
 * that the callbacks own by shared_ptr, so the storage lives as long as the commands.
 */
#include "internal/infrastructure/commands/app.h"

#include <fmt/format.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <utility>

#include "internal/domain/model/analysis.h"
#include "internal/domain/model/errors.h"
#include "internal/infrastructure/monitoring/logs/logs.h"
#include "internal/parts/config/config.h"
#include "tools/env.h"
#include "tools/settings.h"

namespace tarvex::commands {

// The help layout: a command's long help (else its short help), its use line
// under "Usage:", its flags with their defaults and its subcommands.
class HelpFormatter : public CLI::Formatter {
 public:
  // What the formatter needs beyond the short description that CLI11 keeps itself. An empty
  // long_help falls back to that description.
  struct Texts {
    std::string use;
    std::string long_help;
  };

  // Entries are keyed by the command's address, so a command must be registered under the pointer
  // CLI11 later passes to the formatter. Setting the same command again replaces its texts.
  void Set(const CLI::App* app, Texts texts) { texts_[app] = std::move(texts); }

  std::string make_description(const CLI::App* app) const override {
    std::string text = app->get_description();
    auto it = texts_.find(app);
    if (it != texts_.end() && !it->second.long_help.empty()) text = it->second.long_help;
    // An empty description adds nothing, so the help then starts directly with the usage block and
    // not with blank lines.
    return text.empty() ? "" : text + "\n\n";
  }

  // Ancestors are put in front one by one, so `config set` becomes "tarvex config set [flags]". A
  // command with subcommands gets a second line built from its bare name: `walk` shows "tarvex
  // walk [dir] [flags]" and "tarvex walk [command]".
  std::string make_usage(const CLI::App* app, std::string) const override {
    std::string parents;
    for (const CLI::App* p = app->get_parent(); p != nullptr; p = p->get_parent()) {
      parents.insert(0, p->get_name() + " ");
    }
    auto it = texts_.find(app);
    std::string use = it != texts_.end() ? it->second.use : app->get_name();
    std::string out = "Usage:\n  " + parents + use + " [flags]\n";
    // With a filter, get_subcommands lists declared subcommands; without one, as in the callbacks
    // below, it lists those found on the command line. Help needs the declared ones, since it must
    // look the same whatever was typed.
    if (!app->get_subcommands([](const CLI::App*) { return true; }).empty()) {
      out += "  " + parents + app->get_name() + " [command]\n";
    }
    return out;
  }

 private:
  // Looked up with find, so a command that was never registered still gets help from its CLI11
  // name and description.
  std::map<const CLI::App*, Texts> texts_;
};

namespace {

constexpr const char* kDefaultProfile = "default";
constexpr const char* kProfileUsage = "Set a configuration profile";
constexpr const char* kVersionUsage = "Show current TX version";
constexpr const char* kColorUsage = "Color mode based on files";
constexpr const char* kSilentUsage = "Silent mode (do not send to the Quelvo platform)";
constexpr const char* kPrintTreeUsage =
    "Print the CLI text representation of the resulting tree without threats";

}  // namespace

// The flags of `analyze`, `walk` and `repo`, read straight into the run's
// settings.
struct App::RunFlags {
  model::Params params;
  bool ai = false;
  // Whether `ai` was declared: only outside the production environment.
  bool ai_declared = false;
  // Positional words in the order given; the handlers take the first as the path.
  std::vector<std::string> args;
};

struct App::ListFlags {
  std::string profile = kDefaultProfile;
  bool global = false;
  std::vector<std::string> args;
};

struct App::LoginFlags {
  bool via_token = false;
  std::string profile = kDefaultProfile;
  std::vector<std::string> args;
};

App NewApp() { return App(); }

// Serves both the root's version flag and the `version` command. The line goes straight to stdout
// and not through the logger, and is flushed at once.
void PrintVersion() {
  std::string line = "Quelvo Tarvex " + tools::GetBuildVersion() + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// The logger is set up first, so it is ready for anything logged while the use cases are created.
void App::Init() {
  logs::InitLogger();
  InitCommands(registry::Register{}.NewUC());
}

// The callbacks built here capture this, so the App has to stay at the same address from now until
// the last Execute.
void App::InitCommands(registry::UC uc) {
  uc_ = std::move(uc);
  root_ = NewRootCommand();
}

int App::Execute(int argc, const char* const* argv) {
  // finish can only raise the status, so it is reset here; otherwise a second call would inherit
  // an earlier failure.
  status_ = 0;
  try {
    // Runs the handlers too: when parse returns, the command has finished. The two help exceptions
    // derive from ParseError and must be caught before it. An argument count refused by
    // requireArgs also arrives here as a ParseError, and so ends with "Error: ..." and 1.
    root_->parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // Called on the root, help() passes on to the subcommand that was parsed, so `tarvex walk
    // --help` shows the help of `walk`.
    std::cout << root_->help() << std::flush;
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << root_->help("", CLI::AppFormatMode::All) << std::flush;
    return 0;
  } catch (const CLI::ParseError& e) {
    // CLI11 also uses ParseError for early exits that are not errors; those carry exit code 0 and
    // print no message.
    if (e.get_exit_code() == 0) return 0;
    std::cerr << "Error: " << e.what() << "\n" << std::flush;
    return 1;
  }
  return status_;
}

CLI::App* App::addCommand(CLI::App& parent, const std::string& use, const std::string& short_help,
                          const std::string& long_help) {
  // "walk [dir]" gives "walk". For "config" find returns npos, and substr then takes the whole
  // text.
  std::string name = use.substr(0, use.find(' '));
  CLI::App* cmd = parent.add_subcommand(name, short_help);
  cmd->set_help_flag("-h,--help", "help for " + name);
  cmd->group("Commands");
  // Needs formatter_, which NewRootCommand creates before it adds the first command.
  formatter_->Set(cmd, {use, long_help});
  return cmd;
}

void App::addArgs(CLI::App& cmd, std::vector<std::string>& args) {
  // The empty group hides the positional from the help, where the use line already shows it. It is
  // not marked as required, because `walk` may run a subcommand instead; the callbacks check the
  // count themselves. The vector is bound by reference and must outlive parsing.
  cmd.add_option("args", args)->group("");
}

// Checks the lower bound only. Handlers that call args.front() depend on it, as front() on an
// empty vector is undefined. `analyze` without a file yields "analyze: requires at least 1 arg(s),
// only received 0".
void App::requireArgs(const CLI::App& cmd, const std::vector<std::string>& args, size_t min) {
  if (args.size() >= min) return;
  throw CLI::ArgumentMismatch(fmt::format("{}: requires at least {} arg(s), only received {}",
                                          cmd.get_name(), min, args.size()));
}

std::unique_ptr<CLI::App> App::NewRootCommand() {
  auto root = std::make_unique<CLI::App>("", "tarvex");
  formatter_ = std::make_shared<HelpFormatter>();
  formatter_->Set(root.get(), {"tarvex", ""});
  // A subcommand inherits the formatter and the option defaults from its parent at the moment it
  // is added, so both are set before the New...Command calls below. Moved after them, the commands
  // would lose the help layout and the "Flags" group.
  root->formatter(formatter_);
  root->option_defaults()->group("Flags");
  root->set_help_flag("-h,--help", "help for tarvex");
  root->add_flag("-v,--version", version_flag_, kVersionUsage);
  // Fires for the root even when a subcommand was given, hence the first test. The raw pointer
  // stays valid after the return, because moving the unique_ptr does not move the App it owns.
  root->callback([this, r = root.get()] {
    if (!r->get_subcommands().empty()) return;
    if (version_flag_) {
      PrintVersion();
      return;
    }
    std::cout << r->help() << std::flush;
  });
  NewAnalyzeCommand(*root);
  NewWalkCommand(*root);
  NewConfigCommand(*root);
  NewLoginCommand(*root);
  NewVersionCommand(*root);
  NewRepoCommand(*root);
  return root;
}

CLI::App* App::NewAnalyzeCommand(CLI::App& root) {
  CLI::App* cmd = addCommand(root, "analyze [file]", "Analyze a given file");
  // Shared with the callback below, which keeps the struct alive after this method returns; the
  // options hold references into it.
  auto flags = std::make_shared<RunFlags>();
  model::Params& p = flags->params;
  // On this command -v sets the verbose level, while on the root it asks for the version. The
  // range is not checked here but in runAnalyze.
  cmd->add_option("-v,--verbose", p.Verbose,
                  "Verbose level: \n"
                  "\t- 0 for minimal output (only paths to external entities/data stores), \n"
                  "\t- 1 for moderate output (excludes non-affecting variable declarations), \n"
                  "\t- 2 for detailed output (show everything analyzer can get)")
      ->capture_default_str();
  // default_str changes the default shown in the help, not the variable; without the flag,
  // ColorMode keeps the value Params gave it.
  cmd->add_flag("-c,--color", p.ColorMode, kColorUsage)->default_str("true");
  cmd->add_flag("-s,--silent", p.SilentMode, kSilentUsage);
  cmd->add_flag("-l,--list", p.ListMode, "List detected functions");
  cmd->add_flag("-f,--function", p.ScanFunctionMode,
                "Choose a specific function within the file to create the DFD for");
  cmd->add_flag("-p,--print-tree", p.PrintTreeMode, kPrintTreeUsage);
  addArgs(*cmd, flags->args);
  cmd->callback([this, flags, cmd] {
    requireArgs(*cmd, flags->args, 1);
    finish(runAnalyze(*flags));
  });
  return cmd;
}

void App::addProjectFlags(CLI::App& cmd, RunFlags& flags) {
  model::Params& p = flags.params;
  cmd.add_flag("-c,--color", p.ColorMode, kColorUsage)->default_str("true");
  cmd.add_flag("-s,--silent", p.SilentMode, kSilentUsage);
  cmd.add_flag("-p,--print-tree", p.PrintTreeMode, kPrintTreeUsage);
  // Remembered so that projectParams can tell a flag that was not given from one that does not
  // exist in this environment.
  flags.ai_declared = !tools::IsProdEnvironment();
  if (flags.ai_declared) cmd.add_flag("-a,--ai", flags.ai, "Turn on AI extnames generation");
}

CLI::App* App::NewWalkCommand(CLI::App& root) {
  CLI::App* cmd = addCommand(root, "walk [dir]", "Walk a given project");
  auto flags = std::make_shared<RunFlags>();
  addProjectFlags(*cmd, *flags);
  addArgs(*cmd, flags->args);
  // The directory is required only when no subcommand runs instead.
  cmd->callback([this, flags, cmd] {
    if (!cmd->get_subcommands().empty()) return;
    requireArgs(*cmd, flags->args, 1);
    finish(runWalk(*flags));
  });
  // A subcommand name wins over a positional word, so `walk template` selects this command; a
  // directory of that name has to be written as ./template.
  NewWalkTemplateCommand(*cmd);
  return cmd;
}

CLI::App* App::NewWalkTemplateCommand(CLI::App& walk) {
  CLI::App* cmd =
      addCommand(walk, "template [dir]", "generate basic tarvex.yaml for provided directory");
  auto args = std::make_shared<std::vector<std::string>>();
  addArgs(*cmd, *args);
  cmd->callback([this, args, cmd] {
    requireArgs(*cmd, *args, 1);
    finish(runTemplate(*args));
  });
  return cmd;
}

CLI::App* App::NewConfigCommand(CLI::App& root) {
  CLI::App* cmd = addCommand(root, "config", "Manipulate with the configuration for tarvex",
                             parts::config::kConfigFieldsHelp);
  auto profile = std::make_shared<std::string>(kDefaultProfile);
  auto args = std::make_shared<std::vector<std::string>>();
  cmd->add_option("-p,--profile", *profile, kProfileUsage)->capture_default_str();
  // The callback captures profile and args without reading them, because the options refer to both
  // and the capture is what keeps them alive.
  addArgs(*cmd, *args);
  // Without a subcommand, `config` shows its help.
  cmd->callback([cmd, profile, args] {
    if (cmd->get_subcommands().empty()) std::cout << cmd->help() << std::flush;
  });
  NewConfigSetCommand(*cmd);
  NewConfigListCommand(*cmd);
  return cmd;
}

CLI::App* App::NewConfigSetCommand(CLI::App& config) {
  CLI::App* cmd = addCommand(config, "set", "Set entries in config");
  auto params = std::make_shared<parts::config::Params>();
  params->Profile = kDefaultProfile;
  cmd->add_option("-p,--profile", params->Profile, kProfileUsage)->capture_default_str();
  addArgs(*cmd, params->Args);
  // All words go on to runSet in Args, unlike `walk` or `analyze`, which use just the first.
  cmd->callback([this, params, cmd] {
    requireArgs(*cmd, params->Args, 1);
    finish(runSet(*params));
  });
  return cmd;
}

CLI::App* App::NewConfigListCommand(CLI::App& config) {
  CLI::App* cmd = addCommand(config, "list", "List config entries");
  auto flags = std::make_shared<ListFlags>();
  cmd->add_option("-p,--profile", flags->profile, kProfileUsage)->capture_default_str();
  cmd->add_flag("-g,--global", flags->global, "Show all configured profiles");
  // Positional words are accepted but not read by runList, so no count is checked.
  addArgs(*cmd, flags->args);
  cmd->callback([this, flags] { finish(runList(*flags)); });
  return cmd;
}

CLI::App* App::NewLoginCommand(CLI::App& root) {
  CLI::App* cmd = addCommand(root, "login", "Login in " + tools::settings::Domain());
  auto flags = std::make_shared<LoginFlags>();
  cmd->add_flag("-t,--via-token", flags->via_token, "Login via configured token");
  cmd->add_option("-p,--profile", flags->profile, kProfileUsage)->capture_default_str();
  addArgs(*cmd, flags->args);
  cmd->callback([this, flags] { finish(runLogin(*flags)); });
  return cmd;
}

CLI::App* App::NewVersionCommand(CLI::App& root) {
  CLI::App* cmd = addCommand(root, "version", kVersionUsage);
  auto args = std::make_shared<std::vector<std::string>>();
  addArgs(*cmd, *args);
  // args is captured just to keep the vector alive for the option bound to it.
  cmd->callback([args] { PrintVersion(); });
  return cmd;
}

CLI::App* App::NewRepoCommand(CLI::App& root) {
  CLI::App* cmd = addCommand(root, "repo [dir]", "Walk a given project");
  auto flags = std::make_shared<RunFlags>();
  addProjectFlags(*cmd, *flags);
  addArgs(*cmd, flags->args);
  cmd->callback([this, flags, cmd] {
    requireArgs(*cmd, flags->args, 1);
    finish(runRepo(*flags));
  });
  return cmd;
}

// --- Handlers -----------------------------------------------------------------

bool App::runAnalyze(const RunFlags& flags) {
  // Both ends are allowed: 0, 1 and 2 pass, while -1 and 3 stop before any analysis starts.
  if (flags.params.Verbose < 0 || flags.params.Verbose > 2) {
    logs::Error(model::Error::New("verbose level must be between 0 and 2"));
    return false;
  }
  model::Params params = flags.params;
  params.Path = flags.args.front();
  logs::InfoF("Starting analysis from file: {}", params.Path);
  if (model::Error err = uc_.Platform->Analyze(params)) {
    logs::ErrorF("Error analyzing the file: {}", err);
    return false;
  }
  logs::Info("Analysis finished!");
  return true;
}

// Shared by runWalk and runRepo, and relies on their callbacks having checked that a directory was
// given. Where the ai flag exists, GenerateExtnames follows it: false without -a, true with it.
// Where it does not, ai_declared is false and the result is true.
model::Params App::projectParams(const RunFlags& flags) {
  model::Params params = flags.params;
  params.Path = flags.args.front();
  params.WalkMode = true;
  // In the production environment short names are always asked for.
  params.GenerateExtnames = !flags.ai_declared || flags.ai;
  logs::InfoF("Starting analysis from directory: {}", params.Path);
  return params;
}

bool App::runWalk(const RunFlags& flags) {
  model::Params params = projectParams(flags);
  if (model::Error err = uc_.Platform->Walk(params)) {
    logs::ErrorF("Error during analysis: {}", err);
    return false;
  }
  logs::Info("Analysis finished!");
  return true;
}

// Works like runWalk, but a failed run also sets a commit status through the Github use case. No
// status is set here on success.
bool App::runRepo(const RunFlags& flags) {
  model::Params params = projectParams(flags);
  if (model::Error err = uc_.Platform->Repo(params)) {
    logs::ErrorF("Error during analysis: {}", err);
    // Marks the pull request's head commit as failed; outside a pull
    // request there is nothing to mark.
    auto [status, serr] = uc_.Github->SetStatus("failure", "Analysis failed", "");
    if (serr && !serr.Is(model::ErrNotPullRequest)) {
      logs::FatalF("Failed to send info to a Github PR status check");
    }
    return false;
  }
  logs::Info("Analysis finished!");
  return true;
}

bool App::runTemplate(const std::vector<std::string>& args) {
  if (model::Error err = uc_.RepoConfig->WriteTemplateFile(args.front())) {
    logs::ErrorF("Error creating tarvex.yaml: {}", err);
    return false;
  }
  logs::Info("Successfully generated tarvex.yaml");
  return true;
}

bool App::runSet(const parts::config::Params& params) {
  logs::InfoF("Using profile: {}", params.Profile);
  // Validation comes before Update, so refused input returns without Update having been called.
  auto [values, err] = uc_.Config->ValidateParams(params);
  if (err) {
    logs::ErrorF("Error: {}", err);
    return false;
  }
  if (auto [config, uerr] = uc_.Config->Update(params.Profile, values); uerr) {
    logs::ErrorF("Error: {}", uerr);
    return false;
  }
  logs::Info("Config successfully updated!");
  return true;
}

bool App::runList(const ListFlags& flags) {
  // Both branches fill this map, with one entry or with all profiles, so that masking and printing
  // below are the same for either.
  parts::config::Profiles profiles;
  if (!flags.global) {
    logs::InfoF("Using profile: {}", flags.profile);
    auto [config, err] = uc_.Config->Get(flags.profile);
    if (err) {
      logs::ErrorF("Error reading the config file: {}", err);
      return false;
    }
    profiles[flags.profile] = std::move(config);
  } else {
    auto [all, err] = uc_.Config->GetAll();
    if (err) {
      logs::ErrorF("Error reading the config file: {}", err);
      return false;
    }
    profiles = std::move(all);
  }
  // MaskSecrets has to come before Marshal, because the resulting text goes into the log.
  std::string text = uc_.Config->Marshal(parts::config::MaskSecrets(std::move(profiles)));
  // Drops the last character of the listing; the check is needed because pop_back on an empty
  // string is undefined.
  if (!text.empty()) text.pop_back();
  // The listing is laid out in lines: one message, its line feeds kept.
  logs::Info(fmt::format("Configuration{}: \n{}", flags.global ? "s for all profiles" : "", text));
  return true;
}

bool App::runLogin(const LoginFlags& flags) {
  if (flags.via_token) {
    // The access token is held by the use case for this command only.
    auto [token, err] = uc_.AuthV1->GetAuthToken(flags.profile);
    // Tested before the general case, which would otherwise tell the user to edit the
    // configuration for an internal error.
    if (err.Is(model::ErrInternal)) {
      // What went wrong follows, when the error says more than its name (an
      // answer that cannot be read); a failed request has been logged.
      if (err.Message() == model::ErrInternal.Message()) {
        logs::ErrorF("Internal error during login command");
      } else {
        logs::ErrorF("Internal error during login command: {}", err);
      }
      return false;
    }
    if (err) {
      logs::ErrorF(
          "Auth error: {}, please edit the configuration file (tarvex config) or log in via "
          "browser (without '--via-token' flag)",
          err);
      return false;
    }
  } else if (model::Error err = uc_.Auth->SignInViaBrowser()) {
    logs::Error(err);
    return false;
  }
  logs::Info("Logged in!");
  return true;
}

// Never sets the status back to 0, so one failure is enough to make Execute return 1.
void App::finish(bool succeeded) {
  if (!succeeded) status_ = 1;
}

}  // namespace tarvex::commands
