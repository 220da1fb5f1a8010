// Ignore patterns of a directory run.
#pragma once

#include <set>
#include <string>
#include <vector>

#include <string_view>

#include "internal/domain/model/analysis.h"
#include "internal/domain/model/errors.h"

namespace tarvex::model {

struct IgnoreEntities {
  std::vector<std::string> Paths;    // plain substrings
  std::set<std::string> Extensions;  // with the leading dot
  std::string RootDir;               // as the user gave it

  // Appends the other's paths (duplicates kept) and extensions; RootDir stays.
  void MergeIgnoreEntity(const IgnoreEntities* other);
  // Whether the file is ignored: a non-empty fragment contained in the part of
  // its path after the last occurrence of the absolute root, or an extension
  // of its language. An empty fragment excludes nothing.
  bool IsIgnored(const FileData& file) const;
};

// The longest line an ignore file may hold, line end included.
inline constexpr size_t kIgnoreLineLimit = 65536;

// Adds the lines of an ignore file to `into`: empty lines and lines starting
// with "#" are skipped; a line starting with "*." adds the extension between
// its first "*" and the next "*" (or the line's end); every other line is a
// path fragment, taken as written. Lines end at "\n" with an optional "\r"
// before it. A line that does not fit the line limit gives ErrInternal and
// adds nothing.
Error ParseIgnoreLines(std::string_view content, IgnoreEntities& into);

}  // namespace tarvex::model
