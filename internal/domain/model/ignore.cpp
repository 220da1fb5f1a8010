#include "internal/domain/model/ignore.h"

#include "tools/path.h"

namespace tarvex::model {

void IgnoreEntities::MergeIgnoreEntity(const IgnoreEntities* other) {
  if (other == nullptr) return;
  Paths.insert(Paths.end(), other->Paths.begin(), other->Paths.end());
  Extensions.insert(other->Extensions.begin(), other->Extensions.end());
}

bool IgnoreEntities::IsIgnored(const FileData& file) const {
  const std::string root = tools::path::AbsOrClean(RootDir);
  std::string_view rest = file.Path;
  size_t at = rest.rfind(root);
  if (at != std::string_view::npos) rest = rest.substr(at + root.size());
  for (const std::string& fragment : Paths) {
    if (rest.find(fragment) != std::string_view::npos) return true;
  }
  if (file.Language != nullptr) {
    for (const std::string& ext : file.Language->Extensions) {
      if (Extensions.count(ext) > 0) return true;
    }
  }
  return false;
}

}  // namespace tarvex::model
