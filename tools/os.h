// Files the program writes: the crash log, the result file, the profiles and
// netrc files; and the user's home directory. Files are read with
// tools/read_file.h.
#pragma once

#include <string>
#include <vector>

#include "internal/domain/model/errors.h"

namespace tarvex::model {
struct Schema;  // schema.h
struct ThreatModelsData;
}  // namespace tarvex::model

namespace tarvex::tools {

// Creates the folder with every missing parent (0777 before the umask),
// replaces the file in it with a new one (0666; a link at the name is
// replaced, not followed; so is a link at the folder's own name, by a new
// folder) and writes the text. The first failing step's error is returned.
model::Error WriteToFile(const std::string& folder, const std::string& name,
                         const std::string& text);

// The steps of WriteToFile, safe in a signal handler. OpenOwnFolder opens the
// folder (made when missing, 0777 before the umask) for the calls that take a
// folder, without following a symbolic link at its name: a link there is
// replaced by a new folder. CreateFileIn makes the file of that name in the
// open folder anew (0666; whatever stood there replaced, never written
// through) and opens it for writing. Both give -1 on failure, errno set.
int OpenOwnFolder(const char* folder);
int CreateFileIn(int folder, const char* name);

// What a write does with a symbolic link standing at the target's name.
enum class LinkAtName {
  // The link is replaced by the new regular file; nothing is written through
  // it. For files the program writes into a project or the working
  // directory, where anyone who can plant a link could aim it anywhere.
  kReplace,
  // The file the link points to is replaced and the link stays. For the
  // user's own files in the home directory.
  kFollow,
};

// How WriteFileAtomic writes a file.
struct WriteOptions {
  // The mode of a new file.
  unsigned mode = 0600;
  // Whether the process's umask narrows the mode of a new file, as for any
  // newly created file; without it a new file gets exactly the mode.
  bool apply_umask = false;
  LinkAtName link = LinkAtName::kReplace;
  // The file holds secrets: a replaced file keeps its mode less every
  // permission beyond its owner's reading and writing (0600 at the most).
  bool secret = false;
  // The caller holds the file's lock (tools/file_lock.h), so no other writer
  // is busy: temporary files of this file that killed writers left beside it
  // are removed first.
  bool locked = false;
};

// The user's own files that hold secrets, in the home directory (the
// profiles file, the netrc), written under their lock: new ones 0600, a link
// at the name followed.
inline constexpr WriteOptions kUserSecretFile{
    .mode = 0600, .link = LinkAtName::kFollow, .secret = true, .locked = true};

// Writes a file atomically: a temporary file in the same folder, then a rename
// over the target. On failure the target is unchanged. A regular file that is
// replaced keeps its owner and group (as far as the process may give them
// away: a run as root in a user's home leaves the user's files the user's)
// and its mode (see WriteOptions::secret); the temporary file belongs to that
// owner from the start. A new file gets the options' mode and the process's
// owner. Errors name the file as given ("write <file>: <cause>").
//
// The temporary file (".<name>.tmp-<uuid>") is removed when the write fails,
// and when SIGINT or SIGTERM end the process while it stands
// (RemovePendingTemporaries, called by the handler of those signals).
model::Error WriteFileAtomic(const std::string& path, const std::string& content,
                             const WriteOptions& options = {});

// Removes the temporary files that WriteFileAtomic is writing right now, for
// a handler of a signal that ends the process. Safe in a signal handler, on
// any thread; a writer whose file it removed writes nothing more.
void RemovePendingTemporaries();

// For tests: a function called with the temporary file's path once it is
// written, before it is renamed into place (nullptr: none).
using BeforeRenameHook = void (*)(const std::string& temporary);
void SetBeforeRenameHook(BeforeRenameHook hook);

// Gives the open file to the user and group, when it belongs to others and
// the process may give it away (root may; another user may change only the
// group, to one of its own); otherwise it stays as it is. For files the
// program makes beside a file of another owner (its temporary and lock
// files), which must not shut that owner out.
void GiveToOwner(int fd, unsigned uid, unsigned gid);

// Whether nothing exists at the path (a dangling link counts as nothing).
// Other failures of looking (a folder without permission) give false.
bool NotExist(const std::string& path);

// The user's home directory: the variable HOME. Fails when it is unset or
// empty.
model::Result<std::string> UserHomeDir();

// The name of the result file, in the current working directory.
inline constexpr const char* kResultFileName = "result.json";

// Write the result file outside the production environment (in it they do
// nothing and succeed): the Schema of `analyze`, or the list of
// ThreatModelsData of `repo`, as JSON indented by four blanks. The file is
// replaced atomically (0666 less the umask), so a failed write leaves the
// previous file whole. The Schema's "cli_token" is written empty: the sign-in
// token is never stored in the working directory. Failures give ErrInternal
// with the cause ("internal error: write result.json: No space left on
// device") and log nothing.
model::Error MakeResultFile(const model::Schema& schema);
model::Error MakeFullResultFile(const std::vector<model::ThreatModelsData>& data);

}  // namespace tarvex::tools
