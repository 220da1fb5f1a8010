#include "tools/os.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

}  // namespace

model::Error WriteToFile(const std::string& folder, const std::string& name,
                         const std::string& text) {
  if (model::Error err = MkdirAll(folder)) return err;
  std::string file = path::Join(folder, name);
  // A link planted at the name is replaced, never written through.
  unlink(file.c_str());
  int fd = open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return ErrnoError("open", file, errno);
  if (!WriteAll(fd, text)) {
    int err = errno;
    close(fd);
    return ErrnoError("write", file, err);
  }
  close(fd);  // a failure to close is ignored
  return {};
}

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
  std::string tmp = path::Join(dir, "." + path::Base(path) + ".tmp-" + model::NewUUIDString());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                replacing ? 0600 : options.mode);
  // Errors name the file written, not its temporary.
  if (fd < 0) return ErrnoError("write", file, errno);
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
