// The repository file "tarvex.yaml" of a project and its template.
#pragma once

#include <string>

#include "internal/domain/model/errors.h"
#include "internal/domain/model/repo_config.h"

namespace tarvex::parts::repoconfig {

class IRepoConfigUC {
 public:
  virtual ~IRepoConfigUC() = default;

  // Reads and checks "tarvex.yaml" in dir: ErrPathNotExist when there is no
  // readable file, ErrInternal (after an error line) when it cannot be parsed
  // or names a path that does not exist or lies outside dir.
  virtual model::Result<model::RepoConfig> ReadFile(const std::string& dir) = 0;
  // Writes the commented template into dir (which must exist), replacing an
  // existing file.
  virtual model::Error WriteTemplateFile(const std::string& dir) = 0;
};

}  // namespace tarvex::parts::repoconfig
