/*
 * Gathers ignore patterns as path fragments and language extensions, and tests files against them.
 * ParseIgnoreLines collects into a local object and merges it into the caller's only after the
 * last line, so an overlong line leaves the caller's patterns untouched.
 */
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
  // With root "/a/b", the path "/a/b/src/x.js" leaves "/src/x.js", so a fragment "b" does not
  // match through the root. A path without the root is searched whole.
  size_t at = rest.rfind(root);
  if (at != std::string_view::npos) rest = rest.substr(at + root.size());
  for (const std::string& fragment : Paths) {
    if (!fragment.empty() && rest.find(fragment) != std::string_view::npos) return true;
  }
  if (file.Language != nullptr) {
    // The extensions compared are the language record's, not the file's own.
    for (const std::string& ext : file.Language->Extensions) {
      if (Extensions.count(ext) > 0) return true;
    }
  }
  return false;
}

Error ParseIgnoreLines(std::string_view content, IgnoreEntities& into) {
  IgnoreEntities read;
  while (!content.empty()) {
    size_t end = content.find('\n');
    bool has_end = end != std::string_view::npos;
    std::string_view line = has_end ? content.substr(0, end) : content;
    // With its line end the line must fit the limit; a last line without one
    // must stay below it as well.
    if (line.size() >= kIgnoreLineLimit) return ErrInternal;
    content = has_end ? content.substr(end + 1) : std::string_view();
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.substr(0, 2) == "*.") {
      std::string_view ext = line.substr(1);
      // "*.js*" gives ".js"; without a second "*", find returns npos and the whole rest is kept.
      ext = ext.substr(0, ext.find('*'));
      read.Extensions.emplace(ext);
    } else {
      read.Paths.emplace_back(line);
    }
  }
  into.MergeIgnoreEntity(&read);
  return {};
}

}  // namespace tarvex::model
