#include "tools/os.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "internal/domain/model/json.h"
#include "internal/domain/model/schema.h"
#include "internal/domain/model/uuid.h"
#include "tools/env.h"
#include "tools/path.h"

namespace tarvex::tools {

namespace {

model::Error ErrnoError(const std::string& op, const std::string& path, int err) {
  return model::Error::New(op + " " + path + ": " + std::strerror(err));
}

model::Error MkdirAll(const std::string& folder) {
  std::string clean = path::Clean(folder);
  std::string current = path::IsAbs(clean) ? "/" : "";
  size_t i = path::IsAbs(clean) ? 1 : 0;
  while (i <= clean.size()) {
    size_t j = clean.find('/', i);
    if (j == std::string::npos) j = clean.size();
    std::string elem = clean.substr(i, j - i);
    i = j + 1;
    if (elem.empty()) continue;
    if (!current.empty() && current.back() != '/') current.push_back('/');
    current += elem;
    if (mkdir(current.c_str(), 0777) != 0 && errno != EEXIST) {
      return ErrnoError("mkdir", current, errno);
    }
    struct stat st {};
    if (stat(current.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return ErrnoError("mkdir", current, ENOTDIR);
    }
  }
  return {};
}

[[nodiscard]] bool WriteAll(int fd, const std::string& content) {
  const char* p = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// --- Temporary files being written -------------------------------------------
//
// The temporary files the atomic writer has made and not yet renamed, for a
// signal handler to remove (on any thread, at any moment). A slot is filled
// before the file is made and emptied once it is gone or renamed; a handler
// claims a filled slot for good, so its path stays as it is while it is
// removed.

constexpr size_t kPendingSlots = 8;
constexpr size_t kPendingPathMax = 4096;

enum SlotState : int { kFree, kFilling, kFilled, kClaimed };

struct PendingSlot {
  std::atomic<int> state{kFree};
  char path[kPendingPathMax];
};

PendingSlot g_pending[kPendingSlots];

std::atomic<BeforeRenameHook> g_before_rename{nullptr};

// A temporary file registered for removal by a signal handler while it
// lives. A path that does not fit, or finding every slot taken, leaves it
// unregistered.
class PendingTemporary {
 public:
  explicit PendingTemporary(const std::string& path) {
    if (path.size() >= kPendingPathMax) return;
    for (PendingSlot& slot : g_pending) {
      int expected = kFree;
      if (!slot.state.compare_exchange_strong(expected, kFilling)) continue;
      std::memcpy(slot.path, path.c_str(), path.size() + 1);
      slot.state.store(kFilled);
      slot_ = &slot;
      return;
    }
  }
  PendingTemporary(const PendingTemporary&) = delete;
  PendingTemporary& operator=(const PendingTemporary&) = delete;
  ~PendingTemporary() {
    if (slot_ == nullptr) return;
    int expected = kFilled;
    if (slot_->state.compare_exchange_strong(expected, kFree)) return;
    AwaitTheEnd();
  }

  // Whether a signal handler has taken the file over: the process is ending,
  // and the file is removed by the handler.
  bool Claimed() const { return slot_ != nullptr && slot_->state.load() == kClaimed; }

  // A handler on another thread ends the process; this thread waits for it
  // and writes nothing more.
  [[noreturn]] static void AwaitTheEnd() {
    for (;;) pause();
  }

 private:
  PendingSlot* slot_ = nullptr;
};

// Whether name is a temporary file of the atomic writer for the file of that
// base name: "." base ".tmp-" and a version-4 UUID in its text form.
bool IsTemporaryOf(std::string_view name, std::string_view base) {
  const std::string_view kTmp = ".tmp-";
  if (name.size() != 1 + base.size() + kTmp.size() + 36 || name.front() != '.' ||
      name.substr(1, base.size()) != base || name.substr(1 + base.size(), kTmp.size()) != kTmp) {
    return false;
  }
  std::string_view uuid = name.substr(1 + base.size() + kTmp.size());
  for (size_t i = 0; i < uuid.size(); ++i) {
    const char c = uuid[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Removes the temporary files that earlier writers of the file left in its
// folder when they were killed (SIGKILL, a power cut). Only the holder of the
// file's lock may: no other writer is busy then.
void RemoveStaleTemporaries(const std::string& dir, const std::string& base) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    if (!IsTemporaryOf(e->d_name, base)) continue;
    struct stat st {};
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      unlinkat(dirfd(d), e->d_name, 0);
    }
  }
  closedir(d);
}

}  // namespace

int OpenOwnFolder(const char* folder) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (mkdir(folder, 0777) != 0 && errno != EEXIST) return -1;
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    const int err = errno;
    struct stat st {};
    if (lstat(folder, &st) != 0 || !S_ISLNK(st.st_mode) || unlink(folder) != 0) {
      errno = err;
      return -1;
    }
  }
  return -1;
}

int CreateFileIn(int folder, const char* name) {
  // A link planted at the name is replaced, never written through.
  unlinkat(folder, name, 0);
  return openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

model::Error WriteToFile(const std::string& folder, const std::string& name,
                         const std::string& text) {
  if (model::Error err = MkdirAll(folder)) return err;
  std::string file = path::Join(folder, name);
  int dir = OpenOwnFolder(folder.c_str());
  if (dir < 0) return ErrnoError("open", folder, errno);
  int fd = CreateFileIn(dir, name.c_str());
  int err = errno;
  close(dir);
  if (fd < 0) return ErrnoError("open", file, err);
  if (!WriteAll(fd, text)) {
    err = errno;
    close(fd);
    return ErrnoError("write", file, err);
  }
  close(fd);  // a failure to close is ignored
  return {};
}

void RemovePendingTemporaries() {
  for (PendingSlot& slot : g_pending) {
    int expected = kFilled;
    if (slot.state.compare_exchange_strong(expected, kClaimed)) unlink(slot.path);
  }
}

void SetBeforeRenameHook(BeforeRenameHook hook) { g_before_rename.store(hook); }

void GiveToOwner(int fd, unsigned uid, unsigned gid) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || (st.st_uid == uid && st.st_gid == gid)) return;
  // Without the right to change the user, the group alone may still change.
  if (fchown(fd, uid, gid) != 0) (void)fchown(fd, static_cast<uid_t>(-1), gid);
}

namespace {

// The mode a replaced file keeps: its own permissions, and for a file of
// secrets none beyond its owner's reading and writing.
mode_t KeptMode(const struct stat& old, const WriteOptions& options) {
  mode_t mode = old.st_mode & 0777;
  return options.secret ? (mode & 0600) : mode;
}

}  // namespace

model::Error WriteFileAtomic(const std::string& file, const std::string& content,
                             const WriteOptions& options) {
  std::string path = file;
  struct stat lst {};
  if (options.link == LinkAtName::kFollow && lstat(file.c_str(), &lst) == 0 &&
      S_ISLNK(lst.st_mode)) {
    if (char* real = realpath(file.c_str(), nullptr); real != nullptr) {
      path = real;
      free(real);
    }
  }
  // What stands at the name now: a regular file is replaced and keeps its
  // owner and mode; anything else (nothing, or a link that is replaced) does
  // not hand them on.
  struct stat old {};
  const bool replacing = lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  std::string dir = path::Dir(path);
  if (options.locked) RemoveStaleTemporaries(dir, path::Base(path));
  std::string tmp = path::Join(dir, "." + path::Base(path) + ".tmp-" + model::NewUUIDString());
  // SIGINT or SIGTERM from here on removes the temporary file.
  PendingTemporary pending(tmp);
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                replacing ? 0600 : options.mode);
  // Errors name the file written, not its temporary.
  if (fd < 0) return ErrnoError("write", file, errno);
  if (pending.Claimed()) {
    // A handler on another thread claimed it before it was made.
    unlink(tmp.c_str());
    PendingTemporary::AwaitTheEnd();
  }
  if (replacing) {
    GiveToOwner(fd, old.st_uid, old.st_gid);
    fchmod(fd, KeptMode(old, options));
  } else if (!options.apply_umask) {
    fchmod(fd, options.mode);
  }
  bool ok = WriteAll(fd, content) && fsync(fd) == 0;
  int err = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(tmp.c_str());
    return ErrnoError("write", file, err);
  }
  if (BeforeRenameHook hook = g_before_rename.load()) hook(tmp);
  if (rename(tmp.c_str(), path.c_str()) != 0) {
    err = errno;
    unlink(tmp.c_str());
    return ErrnoError("write", file, err);
  }
  return {};
}

namespace {
model::Error WriteResultFile(const model::Json& value) {
  std::string text = model::WriteJson(value, model::JsonLayout::kIndented);
  if (model::Error err =
          WriteFileAtomic(kResultFileName, text, {.mode = 0666, .apply_umask = true})) {
    return model::Error::Wrapf(model::ErrInternal, "{}: {}", model::ErrInternal.Message(), err);
  }
  return {};
}
}  // namespace

model::Error MakeResultFile(const model::Schema& schema) {
  if (IsProdEnvironment()) return {};
  model::Json value = schema;
  value["cli_token"] = "";
  return WriteResultFile(value);
}

model::Error MakeFullResultFile(const std::vector<model::ThreatModelsData>& data) {
  if (IsProdEnvironment()) return {};
  model::Json value = model::Json::array();
  for (const auto& d : data) value.push_back(model::Json(d));
  return WriteResultFile(value);
}

bool NotExist(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

model::Result<std::string> UserHomeDir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return {{}, model::Error::New("$HOME is not defined")};
  return {home, {}};
}

}  // namespace tarvex::tools
