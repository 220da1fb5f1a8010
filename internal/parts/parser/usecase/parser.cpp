/*
 * Turns paths on disk into syntax trees, file records and ignore entities for the analysis.
 * Directory scans go through one walk, which hands entries in a fixed order to a visitor; the
 * visitor reads a file and settles its language, then applies the ignore entities and the size
 * limit. Reads with a root are confined to the project directory resolved from it, which is kept
 * for later files. Two further memos outlive a call, one of extensions without a supported
 * language and one of files already reported as too large, and locks guard them so that threads
 * can share one parser.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "internal/domain/model/parser.h"
#include "internal/infrastructure/monitoring/logs/logs.h"
#include "internal/parts/parser/usecase/usecase.h"
#include "tools/language_detector.h"
#include "tools/mutex.h"
#include "tools/path.h"
#include "tools/read_file.h"

namespace tarvex::parts::parser::usecase {

namespace {

using model::Error;
using model::Result;

std::string SystemMessage(int err) { return std::system_category().message(err); }

// The error number is a parameter, so a caller must take errno before another call can change it.
Error SystemError(std::string_view what, const std::string& path, int err) {
  return Error::New(fmt::format("{} {}: {}", what, path, SystemMessage(err)));
}

// ENOTDIR counts as missing too: a path such as a.txt/b, which runs through a plain file, cannot
// exist.
bool IsNotExist(int err) { return err == ENOENT || err == ENOTDIR; }

// A file whose content is not read is ErrPathNotExist, with the reason; one
// refused for its size says so (callers that skip files not there skip it
// all the same).
Error NotReadable(const Error& reason, uint64_t size) {
  if (reason.Is(tools::ErrFileTooLarge)) {
    return Error::Wrapf(model::ErrPathNotExist, "file too large: {} ({} bytes)", reason, size);
  }
  return Error::Wrapf(model::ErrPathNotExist, "{}: {}", model::ErrPathNotExist.Message(), reason);
}

// Sockets, pipes and devices are kOther like regular files; the walk leaves it to the reader of
// the file to refuse them.
enum class EntryKind { kDirectory, kLink, kOther };

// Walks the tree at start without following symbolic links below it: visits
// every entry, the entries of each directory in byte-wise name order and a
// directory's entries right after it. The start itself is examined through a
// link. Stops at the first error, from the file system or from visit.
Error Walk(const std::string& start,
           const std::function<Error(const std::string& path, EntryKind kind)>& visit) {
  // stat follows links, so a start that is a link to a directory is walked like the directory
  // itself.
  struct stat st {};
  if (stat(start.c_str(), &st) != 0) return SystemError("stat", start, errno);
  if (!S_ISDIR(st.st_mode)) {
    struct stat lst {};
    // The start is known to exist here; lstat only adds whether it was reached through a link, and
    // if it fails the start counts as kOther.
    bool link = lstat(start.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
    return visit(start, link ? EntryKind::kLink : EntryKind::kOther);
  }

  // One directory still being visited. An explicit stack of these replaces recursion, so a deep
  // tree does not use up the call stack.
  struct Frame {
    std::string dir;
    std::vector<std::pair<std::string, EntryKind>> entries;  // sorted by name
    size_t next = 0;
  };
  std::vector<Frame> stack;
  auto enter = [&](const std::string& dir) -> Error {
    // The directory is reported before it is opened, so an error from visit stops the walk without
    // listing it.
    if (Error err = visit(dir, EntryKind::kDirectory)) return err;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return SystemError("open", dir, errno);
    Frame frame{dir, {}, 0};
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // the two apart.
    errno = 0;
    while (dirent* e = readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      EntryKind kind = EntryKind::kOther;
      unsigned char type = e->d_type;
      // Some file systems do not fill in d_type, so the entry is examined itself, with lstat so
      // that a link stays a link.
      if (type == DT_UNKNOWN) {
        struct stat lst {};
        std::string child = tools::path::Join(dir, name);
        if (lstat(child.c_str(), &lst) != 0) {
          // closedir may overwrite errno, so the reason is kept first.
          int saved = errno;
          closedir(d);
          return SystemError("lstat", child, saved);
        }
        type = S_ISDIR(lst.st_mode) ? DT_DIR : S_ISLNK(lst.st_mode) ? DT_LNK : DT_REG;
      }
      if (type == DT_DIR) kind = EntryKind::kDirectory;
      if (type == DT_LNK) kind = EntryKind::kLink;
      frame.entries.emplace_back(std::string(name), kind);
      // Work on this entry may have left errno set, which would make a normal end of the directory
      // look like a failure.
      errno = 0;
    }
    int saved = errno;
    // The listing is complete and the handle closed before any child is entered, so a walk holds
    // at most one directory open, whatever the depth.
    closedir(d);
    if (saved != 0) return SystemError("read directory", dir, saved);
    std::sort(frame.entries.begin(), frame.entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // With entries "a" (a directory holding "x") and "a.txt", the walk visits a, a/x, a.txt.
    // Sorting whole paths instead would put a.txt before a/x, because "." sorts below "/".
    stack.push_back(std::move(frame));
    return {};
  };

  if (Error err = enter(tools::path::Clean(start))) return err;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.entries.size()) {
      stack.pop_back();
      continue;
    }
    // The pair is copied and the index moved on before anything is entered: entering pushes a
    // frame, which can invalidate top, and the directory must not be taken again on return.
    auto [name, kind] = top.entries[top.next++];
    std::string path = tools::path::Join(top.dir, name);
    if (kind == EntryKind::kDirectory) {
      if (Error err = enter(path)) return err;  // may reallocate the stack
    } else if (Error err = visit(path, kind)) {
      return err;
    }
  }
  return {};
}

// The parser's only state is its memos. No method holds both locks at once, so they have no order
// to keep.
class parserUC final : public IParserUC {
 public:
  Result<model::TreePtr> ParseFile(std::string_view content, const TSLanguage* grammar,
                                   const TSTree* previous) override {
    // Tree-sitter takes the length as 32 bits. Without this test a source of 4,294,967,306 bytes
    // would be cut by the cast below to its first 10.
    if (content.size() > UINT32_MAX) {
      logs::Error(
          Error::New(fmt::format("source of {} bytes is too large to parse", content.size())));
      return {nullptr, model::ErrInternal};
    }
    TSParser* parser = ts_parser_new();
    // ts_parser_set_language returns false for a grammar built for an incompatible version of the
    // library; parsing is then not tried.
    const bool usable = grammar != nullptr && ts_parser_set_language(parser, grammar);
    TSTree* tree = usable ? ts_parser_parse_string(parser, previous, content.data(),
                                                   static_cast<uint32_t>(content.size()))
                          : nullptr;
    // A tree does not depend on the parser that made it, so the parser is freed here once for both
    // outcomes.
    ts_parser_delete(parser);
    if (tree == nullptr) {
      logs::Error(Error::New(usable ? "the parser returned no tree"
                                    : "the grammar cannot be used by this parser"));
      return {nullptr, model::ErrInternal};
    }
    return {model::MakeTreePtr(tree), {}};
  }

  Result<model::FileData> ReadFile(const std::string& shortPath, const std::string& path,
                                   const std::string& root) override {
    return readFile(shortPath, path, root, false);
  }

  Result<model::IgnoreEntities> ReadIgnoreFile(const std::string& rootDir,
                                               const std::string& path) override {
    auto [content, err] = tools::ReadFile(path, rootDir);
    if (err.Is(model::ErrPathNotExist)) return {{}, model::ErrPathNotExist};
    if (err.Is(tools::ErrRefusedFile)) {
      // Files of the project are never left out on the say of what is not
      // a plain file of it.
      logs::DebugF("ignore file refused, taken as absent: {}", err);
      return {{}, model::ErrPathNotExist};
    }
    if (err) return {{}, model::ErrInternal};
    model::IgnoreEntities entities;
    // A scan given these entities names files too large for it relative to this directory.
    entities.RootDir = rootDir;
    if (model::ParseIgnoreLines(content, entities)) return {{}, model::ErrInternal};
    return {std::move(entities), {}};
  }

  Result<std::vector<model::FileData>> Scan(const std::string& path) override {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
      logs::Error(SystemError("stat", path, errno));
      return {{}, model::ErrInternal};
    }
    if (S_ISDIR(st.st_mode)) return ScanDirForIgnoreFiles(path, nullptr);
    // With an empty root the file may lie anywhere. Unlike in a directory scan, where an
    // unreadable file is skipped, any failure here fails the call.
    auto [file, err] = ReadFile("", path, "");
    if (err) return {{}, model::ErrInternal};
    std::vector<model::FileData> files;
    files.push_back(std::move(file));
    return {std::move(files), {}};
  }

  Result<std::vector<model::FileData>> ScanDirForIgnoreFiles(
      const std::string& dir, const model::IgnoreEntities* ignore) override {
    return scanDir(dir, ignore, false);
  }

  Result<std::vector<model::FileData>> ListDirForIgnoreFiles(
      const std::string& dir, const model::IgnoreEntities* ignore) override {
    return scanDir(dir, ignore, true);
  }

  Result<std::string> ScanForFile(const std::string& root,
                                  const std::vector<std::string>& names) override {
    for (const std::string& name : names) {
      struct stat st {};
      if (stat(root.c_str(), &st) != 0) {
        // A missing root ends the search at once, since no other name could be found under it.
        if (IsNotExist(errno)) return {{}, model::ErrPathNotExist};
        logs::Error(SystemError("stat", root, errno));
        return {{}, model::ErrInternal};
      }
      if (!S_ISDIR(st.st_mode)) return {{}, model::ErrInternal};
      tools::ProjectDir project;
      if (!tools::RealPath(root, project.Real)) {
        logs::Error(SystemError("resolve", root, errno));
        return {{}, model::ErrInternal};
      }
      // A start that leads outside the root is not walked at all.
      const std::string start = tools::path::Clean(root + "/" + name);
      std::string canonical_start;
      if (!tools::RealPath(start, canonical_start) ||
          !tools::path::IsWithin(project.Real, canonical_start)) {
        continue;
      }
      std::string last;
      // The first file that cannot be read stops this walk and the next name is tried. What was
      // read so far is dropped, because last belongs to this turn of the loop.
      Error err = Walk(start, [&](const std::string& path, EntryKind kind) -> Error {
        if (kind == EntryKind::kDirectory) return {};
        auto [content, read_err] = tools::ReadFile(path, project);
        last = std::move(content);
        return read_err;
      });
      if (!err) return {std::move(last), {}};
    }
    return {{}, model::ErrPathNotExist};
  }

 private:
  // With nameOnly, the content is read only when the language detector
  // cannot tell the language from the file's name.
  Result<model::FileData> readFile(const std::string& shortPath, const std::string& path,
                                   const std::string& root, bool nameOnly) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
      if (IsNotExist(errno)) return {{}, model::ErrPathNotExist};
      logs::Error(SystemError("stat", path, errno));
      return {{}, model::ErrInternal};
    }
    if (S_ISDIR(st.st_mode)) return {{}, model::ErrIsDirectory};

    const std::string ext = tools::path::Ext(path);
    {
      // The lock covers only the look-up, so files are read in parallel. Two threads may both read
      // a file of a new extension; the second insert then changes nothing.
      tools::MutexLock lock(mu_);
      if (ignoreLanguages_.count(ext) > 0) return {{}, model::ErrUnknownLanguage};
    }

    model::FileData file;
    // The size comes from stat, not from the content, so it is known also for a file that is only
    // listed.
    file.Size = static_cast<uint64_t>(st.st_size);
    auto [project, rootErr] = projectDir(root);
    if (rootErr) {
      return {{}, NotReadable(Error::New(fmt::format("{}: {}", path, rootErr)), file.Size)};
    }
    // When the name is enough, File stays empty and the language is detected from the name alone.
    if (!nameOnly || tools::NeedsContent(tools::path::Base(path))) {
      auto [content, err] = tools::ReadFile(path, project);
      if (err) return {{}, NotReadable(err, file.Size)};
      file.File = std::move(content);
    }
    if (!tools::path::Abs(path, file.Path)) return {{}, model::ErrInternal};
    file.Name = tools::path::Base(path);

    auto [language, langErr] = model::GetLanguage(tools::DetectLanguage(file.Name, file.File));
    if (langErr) {
      tools::MutexLock lock(mu_);
      ignoreLanguages_.insert(ext);
      return {{}, model::ErrUnknownLanguage};
    }
    file.ShortPath = shortPath;
    file.Language = language;
    return {std::move(file), {}};
  }

  // The files of a directory scan; with nameOnly, a file's content is read
  // only when its name does not tell its language.
  Result<std::vector<model::FileData>> scanDir(const std::string& dir,
                                               const model::IgnoreEntities* ignore, bool nameOnly) {
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) {
      if (IsNotExist(errno)) return {{}, model::ErrPathNotExist};
      logs::Error(SystemError("stat", dir, errno));
      return {{}, model::ErrInternal};
    }
    if (!S_ISDIR(st.st_mode)) {
      logs::DebugF("{} is not directory", dir);
      return {{}, model::ErrPathNotExist};
    }
    std::vector<model::FileData> files;
    Error err = Walk(dir, [&](const std::string& path, EntryKind kind) -> Error {
      if (kind == EntryKind::kDirectory) return {};
      auto [file, read_err] = readFile("", path, dir, nameOnly);
      if (read_err) {
        logs::DebugF("error reading file: {}: {}", path, read_err);
        // An empty error lets the walk go on. This visitor returns nothing else, so an error after
        // the walk came from the file system.
        return {};
      }
      // Tested before the size, so an ignored file that is too large causes no message.
      if (ignore != nullptr && ignore->IsIgnored(file)) {
        logs::DebugF("ignoring file: {}", path);
        return {};
      }
      // A file of exactly the limit is kept.
      if (file.Size > kMaxSourceFileSize) {
        leftOutForSize(ignore != nullptr ? ignore->RootDir : dir, file);
        return {};
      }
      files.push_back(std::move(file));
      return {};
    });
    if (err) {
      logs::Error(err);
      return {{}, model::ErrInternal};
    }
    return {std::move(files), {}};
  }

  // Tells, once per file and command, that a source file listed by its name
  // is left out for its size, naming it relative to the run's directory.
  void leftOutForSize(const std::string& runDir, const model::FileData& file) {
    {
      tools::MutexLock lock(mu_);
      // insert tells whether the path is new, which makes test and entry one step under the lock;
      // the logging happens after it is released.
      if (!toldTooLarge_.insert(file.Path).second) return;
    }
    std::string shown;
    // Both paths must be absolute to be compared. If no relative path can be made, the absolute
    // one is shown.
    if (!tools::path::Rel(tools::path::AbsOrClean(runDir), file.Path, shown)) shown = file.Path;
    // Shifting by 20 turns bytes into MiB: 16,777,216 becomes 16.
    logs::InfoF("File left out, larger than {} MiB: {} ({} bytes)", kMaxSourceFileSize >> 20, shown,
                file.Size);
  }

  // The project directory of a root, resolved once for the parser's command.
  Result<tools::ProjectDir> projectDir(const std::string& root) {
    if (root.empty()) return {};
    // Held while the root is resolved, so threads that ask for the same root at once wait and find
    // it stored.
    tools::MutexLock lock(rootsMu_);
    if (auto it = roots_.find(root); it != roots_.end()) return {it->second, {}};
    auto [project, err] = tools::ResolveProjectDir(root);
    // A failure is not stored, so the next file under this root tries again.
    if (!err) roots_.emplace(root, project);
    return {std::move(project), err};
  }

  // Kept apart from mu_ because it is held during file system access, which would otherwise delay
  // each extension look-up.
  tools::Mutex rootsMu_;
  std::unordered_map<std::string, tools::ProjectDir> roots_ GUARDED_BY(rootsMu_);

  tools::Mutex mu_;
  // Extensions (with the dot; "" for none) whose files proved to hold no
  // supported language.
  std::unordered_set<std::string> ignoreLanguages_ GUARDED_BY(mu_);
  // Files said to be left out for their size (absolute paths).
  std::unordered_set<std::string> toldTooLarge_ GUARDED_BY(mu_);
};

}  // namespace

std::shared_ptr<IParserUC> NewParserUC() { return std::make_shared<parserUC>(); }

}  // namespace tarvex::parts::parser::usecase
