// A netrc file reader and writer that keeps the file's text: changing one
// entry rewrites only that entry's bytes, so other entries, blank space and
// comments stay exactly as they were.
//
// Grammar, as read: words are separated by blank space. At the top level a
// file holds entries "machine <name>" and "default", and macro definitions
// "macdef <name>" whose body runs to the next empty line. Within an entry the
// words after the name are read two at a time, as a key and its value, up to
// the next "machine", "default" or "macdef". A word that starts with "#" where
// a key or an entry may start begins a comment that runs to the end of the
// line. Errors name the line, never the words (the file holds passwords).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/domain/model/errors.h"

namespace tarvex::netrc {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct Machine {
  std::string Name;  // empty for the default entry
  bool IsDefault = false;
  Pairs Values;  // the words after the name, two at a time
  // Bytes of the entry in the file: from its first word to the end of its last.
  size_t Begin = 0;
  size_t End = 0;

  // The value of the first pair with the key; "" when there is none.
  std::string Get(std::string_view key) const;
};

class Netrc {
 public:
  // An empty file at the path (nothing is written).
  Netrc() = default;
  explicit Netrc(std::string path);

  // Reads netrc text; the path is kept for Save.
  static model::Result<Netrc> Parse(std::string path, std::string text);

  const std::string& Path() const { return path_; }
  const std::string& Text() const { return text_; }
  const std::vector<Machine>& Machines() const { return machines_; }

  // The first entry whose name equals the name exactly; null when none.
  const Machine* FindMachine(std::string_view name) const;

  // Replaces the first entry of the name in its place, or adds one at the end
  // of the file, written as "machine <name>" and then one line per pair, two
  // blanks, the key, one blank and the value. The name and every key must be
  // one word and every value one word or empty; otherwise nothing changes and
  // the error says so.
  model::Error SetMachine(std::string_view name, const Pairs& values);

  // Writes the whole text to the path atomically: a new file with mode 0600,
  // a replaced one with its owner and mode (0600 at the most). A link at the
  // path is followed: the file it points to is replaced. The caller holds the
  // file's lock (tools/file_lock.h): temporary files that killed writers left
  // beside it are removed.
  model::Error Save() const;

 private:
  std::string path_;
  std::string text_;
  std::vector<Machine> machines_;
  bool open_macro_ = false;  // the text ends inside a macro body
};

// Reads and parses the file. Errors of reading name the path; errors of
// parsing name the path and the line.
model::Result<Netrc> ParseFile(const std::string& path);

}  // namespace tarvex::netrc
