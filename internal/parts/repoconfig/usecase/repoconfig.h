// Reading and checking the repository file, and writing its template.
#pragma once

#include <memory>
#include <string>

#include "internal/parts/repoconfig/repoconfig.h"

namespace tarvex::parts::repoconfig {

inline constexpr char kFileName[] = "tarvex.yaml";
inline constexpr char kGitIgnoreName[] = ".gitignore";

// The template written by WriteTemplateFile: two scenarios with empty paths.
extern const char kTemplate[];

class repoConfigUC : public IRepoConfigUC {
 public:
  model::Result<model::RepoConfig> ReadFile(const std::string& dir) override;
  model::Error WriteTemplateFile(const std::string& dir) override;
};

std::shared_ptr<IRepoConfigUC> NewRepoConfigUC();

}  // namespace tarvex::parts::repoconfig
