// Ignore patterns of a directory run.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "internal/domain/model/analysis.h"

namespace tarvex::model {

struct IgnoreEntities {
  std::vector<std::string> Paths;    // plain substrings
  std::set<std::string> Extensions;  // with the leading dot
  std::string RootDir;               // as the user gave it

  // Appends the other's paths (duplicates kept) and extensions; RootDir stays.
  void MergeIgnoreEntity(const IgnoreEntities* other);
  // Whether the file is ignored: a fragment contained in the part of its path
  // after the last occurrence of the absolute root, or an extension of its
  // language.
  bool IsIgnored(const FileData& file) const;
};

}  // namespace tarvex::model
