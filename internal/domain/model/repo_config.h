// The repository file "tarvex.yaml": scenarios, each a list of paths to
// analyse and a list of path fragments to leave out.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "internal/domain/model/ignore.h"

namespace tarvex::model {

struct Scenario {
  std::string Name;                  // "name"
  bool GitIgnore = false;            // "gitignore"
  std::vector<std::string> Include;  // "include": paths relative to the project directory
  // "exclude": path fragments relative to the project directory; with
  // `GitIgnore` the path lines of the project's ".gitignore" follow them.
  std::vector<std::string> Exclude;
  // Not a key: the extension lines ("*.ext") of the project's ".gitignore"
  // when `GitIgnore` is set.
  std::set<std::string> ExcludeExtensions;

  // The ignore entities of this scenario's directory analyses below rootDir.
  IgnoreEntities IgnoreEntitiesFor(const std::string& rootDir) const {
    return IgnoreEntities{Exclude, ExcludeExtensions, rootDir};
  }
};

struct RepoConfig {
  std::vector<Scenario> Scenarios;  // "scenarios", in file order
};

}  // namespace tarvex::model
