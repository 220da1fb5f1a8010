// Source intake: the only way source files enter the analysis engine.
#pragma once

#include <tree_sitter/api.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/model/analysis.h"
#include "internal/domain/model/errors.h"
#include "internal/domain/model/ignore.h"
#include "tools/read_file.h"

namespace tarvex::parts::parser {

// Files larger than this are not read.
inline constexpr size_t kMaxSourceFileSize = tools::kMaxFileSize;

class IParserUC {
 public:
  virtual ~IParserUC() = default;

  // Parses the whole content as UTF-8 with a fresh parser for the grammar. A
  // tree is returned also for text with syntax errors (they stand in it as
  // error nodes); no tree at all is ErrInternal, after an error log line.
  virtual model::Result<model::TreePtr> ParseFile(std::string_view content,
                                                  const TSLanguage* grammar,
                                                  const TSTree* previous = nullptr) = 0;

  // Reads one source file: its base name, absolute lexically cleaned path, the
  // caller's short path, its content and its supported language. The content
  // is read as tools::ReadFile reads a file of the project at root:
  // only regular files of at most kMaxSourceFileSize bytes, a link only when
  // its real target lies inside root (anywhere when root is empty), checked on
  // the opened file, so a file swapped after a walk listed it is never read
  // outside. A root is resolved (its links followed) once per parser, on first
  // use. Safe to call from several threads. Once a file's language proves
  // unsupported, every later file with the same extension is refused unread.
  // Errors: ErrPathNotExist (missing, refused or not readable; the message
  // names the path and why: "file too large: <path>: larger than 16 MiB (<n>
  // bytes)" for a file refused for its size), ErrIsDirectory,
  // ErrUnknownLanguage, ErrInternal.
  virtual model::Result<model::FileData> ReadFile(const std::string& shortPath,
                                                  const std::string& path,
                                                  const std::string& root = "") = 0;

  // Reads an ignore file of the project at rootDir: "#" comments and empty
  // lines skipped, "*.ext" lines as extensions, every other line as a path
  // fragment exactly as written. ErrPathNotExist when missing, and when the
  // project reader refuses it (a debug line says why); ErrInternal when it
  // cannot be read or holds a line of 65,536 bytes or more.
  virtual model::Result<model::IgnoreEntities> ReadIgnoreFile(const std::string& rootDir,
                                                              const std::string& path) = 0;

  // The readable source files under a directory (or the one file a path names).
  virtual model::Result<std::vector<model::FileData>> Scan(const std::string& path) = 0;

  // The readable source files of the tree at dir that the ignore entities (when
  // given) do not exclude, in walk order: entries of each directory in
  // byte-wise name order, a directory's entries right after it. Links to
  // directories are not entered, links to files only followed to targets
  // inside dir. A file that cannot be read is left out; a walk that fails
  // aborts with ErrInternal. A source file larger than kMaxSourceFileSize is
  // left out with an info line, once per file for the parser's command, that
  // gives its size and names it relative to the run's directory (the ignore
  // entities' root, else dir).
  virtual model::Result<std::vector<model::FileData>> ScanDirForIgnoreFiles(
      const std::string& dir, const model::IgnoreEntities* ignore) = 0;

  // The same files told by their names and file information only: a file's
  // content is read (and kept) only when the language detector needs it to
  // tell the language, so a file that proves unreadable is left out later,
  // by whoever reads it.
  virtual model::Result<std::vector<model::FileData>> ListDirForIgnoreFiles(
      const std::string& dir, const model::IgnoreEntities* ignore) = 0;

  // For each name in turn, walks root/name, reading every file; the content of
  // the last file read by the first walk that succeeds (empty when it held no
  // file). ErrPathNotExist when no walk succeeds.
  virtual model::Result<std::string> ScanForFile(const std::string& root,
                                                 const std::vector<std::string>& names) = 0;
};

}  // namespace tarvex::parts::parser
