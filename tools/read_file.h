// Reading a whole file: the files a project holds (its sources, ignore files
// and repository file) and the user's own files in the home directory (the
// netrc and the profiles file). A project (a pull request, a build step) can
// plant anything at such a name: a FIFO that never ends, a link to /dev/zero
// or to a file outside the project, a file replaced by a link after it was
// listed. The reader reads regular files of at most kMaxFileSize bytes only;
// bounded by a project, it opens a link only when its real target lies inside
// the project, and checks type, size and place once more on the opened
// descriptor, so what it reads is what it checked.
#pragma once

#include <cstddef>
#include <string>

#include "internal/domain/model/errors.h"

namespace tarvex::tools {

// Files larger than this are not read.
inline constexpr size_t kMaxFileSize = size_t{16} << 20;

// A file the reader refuses: a FIFO, socket or device, a file larger than
// kMaxFileSize, or a path whose real place lies outside the project.
// The errors that wrap it name the path and the reason
// ("/p/tarvex.yaml: not a regular file").
extern const model::Error ErrRefusedFile;
// A file refused for its size alone; it counts as ErrRefusedFile too.
extern const model::Error ErrFileTooLarge;

// The directory of a project with every symbolic link resolved; empty for
// no project (no bound on where files may lie).
struct ProjectDir {
  std::string Real;
};

// No project: the bound of the user's own files, which may lie anywhere.
inline const ProjectDir kNoProject{};

// Resolves the directory of a project once, for many reads; "" gives no
// project. Fails when the directory cannot be resolved.
model::Result<ProjectDir> ResolveProjectDir(const std::string& root);

// The whole content of the file at path, which the project holds. With no
// project the file may lie anywhere (a link is followed wherever it leads);
// type and size are checked all the same. FIFOs, sockets and devices are
// never opened. Errors name the path and wrap:
// model::ErrPathNotExist when nothing stands there (a dangling link too),
// model::ErrIsDirectory for a directory, ErrRefusedFile as above; other
// failures (no permission, a loop of links, a read error, a root that cannot
// be resolved) wrap nothing.
model::Result<std::string> ReadFile(const std::string& path, const ProjectDir& project);
// The same for the project rooted at root ("": no project), resolved first.
model::Result<std::string> ReadFile(const std::string& path, const std::string& root);

// For tests: a function called with the name about to be opened, after it
// was examined (nullptr: none), to swap what stands there.
using BeforeOpenHook = void (*)(const std::string& name);
void SetBeforeOpenHook(BeforeOpenHook hook);

// The path with every symbolic link resolved; false (errno set) when it
// cannot be resolved.
[[nodiscard]] bool RealPath(const std::string& path, std::string& out);

}  // namespace tarvex::tools
