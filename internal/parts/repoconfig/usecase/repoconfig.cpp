/*
 * Turns the project's repository file into checked scenarios, and writes a starter file for
 * projects that want one. ReadFile runs a fixed chain: read, YAML decode, path validation, then
 * the merge of ".gitignore". Validation has to come before the merge, because it demands that each
 * path exists, which holds for paths listed by hand but not for ignore patterns. The helpers
 * return descriptive errors; ReadFile logs them and gives its caller one of two fixed errors
 * instead. The class keeps no state, so each call reads the files anew.
 */
#include "internal/parts/repoconfig/usecase/repoconfig.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "internal/infrastructure/monitoring/logs/logs.h"
#include "tools/os.h"
#include "tools/path.h"
#include "tools/read_file.h"
#include "tools/yaml.h"

namespace tarvex::parts::repoconfig {

// In YAML the "#" after a dash starts a comment, so each "- # dir/path" item is a null until a
// path is typed before it. YAML allows only spaces as indentation, so keep tabs out of these
// literals.
const char kTemplate[] =
    "scenarios:\n"
    "    # Name of the thread model\n"
    "    - name: ThreatModelOne\n"
    "      # Set true to include .gitignore content as ignore entities\n"
    "      gitignore: false\n"
    "      # Set relative paths to file or directories to be analyzed\n"
    "      include:\n"
    "        - # dir/path\n"
    "      # Set relative paths to file or directories to exclude from analysis\n"
    "      exclude:\n"
    "        - # dir/path\n"
    "  \n"
    "    # Name of the thread model\n"
    "    - name: ThreatModelTwo\n"
    "      gitignore: true\n"
    "      include:\n"
    "        - # dir/path\n"
    "      exclude:\n"
    "        - # dir/path\n";

namespace {

// --- Decoding -----------------------------------------------------------------

model::RepoConfig DecodeConfig(const YAML::Node& root) {
  namespace yaml = tools::yaml;
  model::RepoConfig config;
  // A file that is empty or holds only comments parses to null and gives a config without
  // scenarios, not an error.
  if (root.IsNull()) return config;
  // This must precede the look-up of "scenarios": yaml-cpp throws its own exception when a scalar
  // is asked for a key.
  if (!root.IsMap()) yaml::Fail(root, "the file must hold a mapping with the key \"scenarios\"");
  yaml::ForEachItem(root["scenarios"], "scenarios", [&](const YAML::Node& item) {
    model::Scenario s;
    // A bare "-" still becomes a scenario with default fields, so scenarios keep the number and
    // order of the items in the file.
    if (!item.IsNull()) {
      yaml::ExpectMapping(item, "a scenario");
      s.Name = yaml::Text(item["name"], "name");
      s.GitIgnore = yaml::Flag(item["gitignore"], "gitignore");
      s.Include = yaml::Texts(item["include"], "include");
      s.Exclude = yaml::Texts(item["exclude"], "exclude");
    }
    config.Scenarios.push_back(std::move(s));
  });
  return config;
}

// --- Validation -----------------------------------------------------------------

std::string Canonical(const std::string& path) {
  std::string out;
  // The empty string stands for a path that cannot be resolved; CheckPath then treats it as lying
  // outside the project.
  return tools::RealPath(path, out) ? out : std::string();
}

// A listed path must exist inside the project directory. Errors name it as
// the file does, relative to the project directory.
model::Error CheckPath(const std::string& root, const std::string& canonicalRoot,
                       const std::string& listed) {
  // An absolute path is refused even when it points inside the project.
  if (tools::path::IsAbs(listed)) {
    return model::Error::New("path \"" + listed +
                             "\" is absolute; paths are relative to the project directory");
  }
  std::string joined = tools::path::Join(root, listed);
  // The first check looks at the text of the path alone, so one such as "../lib" is refused before
  // the file system is asked about it.
  if (!tools::path::IsWithin(root, joined)) {
    return model::Error::New("path \"" + listed + "\" leaves the project directory");
  }
  struct stat st {};
  // stat follows symbolic links, so a link whose target is gone is reported here as missing.
  if (stat(joined.c_str(), &st) != 0) {
    return model::Error::New("stat " + tools::path::Clean(listed) + ": " + std::strerror(errno));
  }
  // The second check compares resolved paths, because a link inside the project passes the first
  // one although its target may lie elsewhere.
  std::string canonical = Canonical(joined);
  if (canonicalRoot.empty() || canonical.empty() ||
      !tools::path::IsWithin(canonicalRoot, canonical)) {
    return model::Error::New("path \"" + listed + "\" leaves the project directory");
  }
  return {};
}

// Stops at the first bad path, taking scenarios in file order and Include before Exclude. An
// excluded path must exist too. The root is resolved once for all paths, and a failure to resolve
// it matters only when some path is listed.
model::Error Validate(const std::string& dir, const model::RepoConfig& config) {
  const std::string root = tools::path::AbsOrClean(dir);
  const std::string canonicalRoot = Canonical(root);
  for (const model::Scenario& s : config.Scenarios) {
    for (const std::string& p : s.Include) {
      if (model::Error err = CheckPath(root, canonicalRoot, p)) return err;
    }
    for (const std::string& p : s.Exclude) {
      if (model::Error err = CheckPath(root, canonicalRoot, p)) return err;
    }
  }
  return {};
}

// Adds the project's ".gitignore" to the exclusions of the scenarios that ask
// for it. A missing file adds nothing, nor does one the project reader
// refuses (a debug line says why); one that cannot be read is an error.
model::Error JoinGitIgnore(const std::string& dir, model::RepoConfig& config) {
  // Filled at the first scenario that asks for it and reused by the later ones, so the file is
  // read at most once per call, and not at all when no scenario asks.
  std::optional<model::IgnoreEntities> gitignore;
  for (model::Scenario& s : config.Scenarios) {
    if (!s.GitIgnore) continue;
    if (!gitignore) {
      // Set before the read, so that a missing or refused file leaves an empty value: the merge
      // below can dereference it, and later scenarios do not try the read again.
      gitignore.emplace();
      std::string file = tools::path::Join(dir, kGitIgnoreName);
      auto [content, err] = tools::ReadFile(file, dir);
      if (err.Is(tools::ErrRefusedFile)) {
        // A missing file takes none of these branches: the second leaves out ErrPathNotExist and
        // the third needs a successful read.
        logs::DebugF("ignore file refused, taken as absent: {}", err);
      } else if (err && !err.Is(model::ErrPathNotExist)) {
        return model::Error::New("cannot read " + err.Message());
      } else if (!err && model::ParseIgnoreLines(content, *gitignore)) {
        return model::Error::New(std::string(kGitIgnoreName) + ": a line is too long");
      }
    }
    s.Exclude.insert(s.Exclude.end(), gitignore->Paths.begin(), gitignore->Paths.end());
    s.ExcludeExtensions.insert(gitignore->Extensions.begin(), gitignore->Extensions.end());
  }
  return {};
}

}  // namespace

std::shared_ptr<IRepoConfigUC> NewRepoConfigUC() { return std::make_shared<repoConfigUC>(); }

model::Result<model::RepoConfig> repoConfigUC::ReadFile(const std::string& dir) {
  // A FIFO, a device, a huge file or a link out of the project at the name is
  // planted, not a missing file: the run stops and says why.
  auto [content, rerr] = tools::ReadFile(tools::path::Join(dir, kFileName), dir);
  if (rerr.Is(tools::ErrRefusedFile)) {
    logs::ErrorF("File: {}. Error validating fields: {}", kFileName, rerr);
    return {{}, model::ErrInternal};
  }
  // Any read failure other than a refusal ends up here, so a file that exists but cannot be opened
  // also counts as absent.
  if (rerr) return {{}, model::ErrPathNotExist};

  auto [config, derr] = tools::yaml::Decode<model::RepoConfig>(content, DecodeConfig);
  if (derr) {
    logs::ErrorF("File: {}. Error unmarshalling YAML: {}", kFileName, derr);
    return {{}, model::ErrInternal};
  }

  model::Error err = Validate(dir, config);
  // Runs only after a clean validation; an error from either step goes through the same log line.
  if (!err) err = JoinGitIgnore(dir, config);
  if (err) {
    logs::ErrorF("File: {}. Error validating fields: {}", kFileName, err);
    return {{}, model::ErrInternal};
  }
  return {std::move(config), {}};
}

// Unlike ReadFile, this hands the underlying error back unchanged after logging it.
model::Error repoConfigUC::WriteTemplateFile(const std::string& dir) {
  model::Error err = tools::WriteFileAtomic(tools::path::Join(dir, kFileName), kTemplate);
  if (err) logs::ErrorF("Error creating tarvex.yaml: {}", err);
  return err;
}

}  // namespace tarvex::parts::repoconfig
