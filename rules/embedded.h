// The rule files compiled into the program: every YAML file under rules/,
// keyed by its path relative to rules/ ("javascript/main.yaml").
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "internal/domain/model/analysis.h"

namespace tarvex::rules {

struct EmbeddedFile {
  std::string_view Path;
  std::string_view Content;
};

// In path order.
const std::vector<EmbeddedFile>& EmbeddedFiles();

// The rule files directly in one directory of the tree (subdirectories are
// skipped), in name order: every file whose name contains ".yaml", each with
// its Name and File. Empty when the directory holds none.
std::vector<model::FileData> ExtractRuleFiles(
    std::string_view dir, const std::vector<EmbeddedFile>& tree = EmbeddedFiles());

// One file of the tree by its path inside it, holding only File; none when the
// tree has no such file.
std::optional<model::FileData> ExtractRuleFile(
    std::string_view path, const std::vector<EmbeddedFile>& tree = EmbeddedFiles());

}  // namespace tarvex::rules
