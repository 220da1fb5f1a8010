#include <algorithm>

#include "rules/embedded.h"

namespace tarvex::rules {

std::vector<model::FileData> ExtractRuleFiles(std::string_view dir,
                                              const std::vector<EmbeddedFile>& tree) {
  std::vector<model::FileData> files;
  for (const EmbeddedFile& f : tree) {
    std::string_view path = f.Path;
    if (path.size() <= dir.size() + 1 || path.substr(0, dir.size()) != dir ||
        path[dir.size()] != '/') {
      continue;
    }
    std::string_view name = path.substr(dir.size() + 1);
    if (name.find('/') != std::string_view::npos) continue;  // in a subdirectory
    if (name.find(".yaml") == std::string_view::npos) continue;
    model::FileData data;
    data.Name = std::string(name);
    data.File = std::string(f.Content);
    files.push_back(std::move(data));
  }
  std::stable_sort(
      files.begin(), files.end(),
      [](const model::FileData& a, const model::FileData& b) { return a.Name < b.Name; });
  return files;
}

std::optional<model::FileData> ExtractRuleFile(std::string_view path,
                                               const std::vector<EmbeddedFile>& tree) {
  for (const EmbeddedFile& f : tree) {
    if (f.Path == path) {
      model::FileData data;
      data.File = std::string(f.Content);
      return data;
    }
  }
  return std::nullopt;
}

}  // namespace tarvex::rules
