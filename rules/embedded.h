// The rule files compiled into the program: every YAML file under rules/,
// keyed by its path relative to rules/ ("javascript/main.yaml").
#pragma once

#include <string_view>
#include <vector>

namespace tarvex::rules {

struct EmbeddedFile {
  std::string_view Path;
  std::string_view Content;
};

// In path order.
const std::vector<EmbeddedFile>& EmbeddedFiles();

}  // namespace tarvex::rules
