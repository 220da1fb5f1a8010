#include "tools/read_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tools/path.h"

namespace tarvex::tools {

const model::Error ErrRefusedFile = model::Error::New("refused file");
const model::Error ErrFileTooLarge = model::Error::Wrap(ErrRefusedFile, "refused file: too large");

namespace {

constexpr std::string_view kOutside = "leads outside the project";

model::Error Refused(const std::string& path, std::string_view reason) {
  return model::Error::Wrapf(ErrRefusedFile, "{}: {}", path, reason);
}

model::Error SystemFailure(const std::string& path, int err) {
  std::string message = fmt::format("{}: {}", path, std::strerror(err));
  if (err == ENOENT || err == ENOTDIR) return model::Error::Wrap(model::ErrPathNotExist, message);
  if (err == EISDIR) return model::Error::Wrap(model::ErrIsDirectory, message);
  return model::Error::New(std::move(message));
}

model::Error TooLarge(const std::string& path) {
  return model::Error::Wrapf(ErrFileTooLarge, "{}: larger than {} MiB", path, kMaxFileSize >> 20);
}

// Only regular files of bounded size are read.
model::Error CheckType(const std::string& path, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return SystemFailure(path, EISDIR);
  if (!S_ISREG(st.st_mode)) return Refused(path, "not a regular file");
  if (static_cast<uint64_t>(st.st_size) > kMaxFileSize) return TooLarge(path);
  return {};
}

// Where the file behind an open descriptor lies, as the kernel knows it.
bool OpenedPath(int fd, std::string& out) {
  const std::string link = fmt::format("/proc/self/fd/{}", fd);
  std::string buf(4096, '\0');
  for (;;) {
    ssize_t n = readlink(link.c_str(), buf.data(), buf.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      out = std::move(buf);
      return true;
    }
    if (buf.size() >= (size_t{1} << 20)) return false;
    buf.resize(buf.size() * 2);
  }
}

// Whether the opened file lies inside the project. Without /proc the name
// that was opened must still resolve, inside the project, to that same file.
model::Error CheckPlace(const std::string& path, const std::string& opened_name, int fd,
                        const struct stat& opened, const std::string& canonical_root) {
  std::string real;
  if (!OpenedPath(fd, real)) {
    struct stat now {};
    if (!RealPath(opened_name, real) || stat(real.c_str(), &now) != 0 ||
        now.st_dev != opened.st_dev || now.st_ino != opened.st_ino) {
      return Refused(path, "changed while it was opened");
    }
  }
  if (!path::IsWithin(canonical_root, real)) return Refused(path, kOutside);
  return {};
}

std::atomic<BeforeOpenHook> before_open{nullptr};

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

model::Result<ProjectDir> ResolveProjectDir(const std::string& root) {
  ProjectDir project;
  if (!root.empty() && !RealPath(root, project.Real)) {
    return {{},
            model::Error::New(fmt::format("the project directory {} cannot be resolved: {}", root,
                                          std::strerror(errno)))};
  }
  return {std::move(project), {}};
}

model::Result<std::string> ReadFile(const std::string& path, const std::string& root) {
  auto [project, err] = ResolveProjectDir(root);
  if (err) return {{}, model::Error::New(fmt::format("{}: {}", path, err))};
  return ReadFile(path, project);
}

model::Result<std::string> ReadFile(const std::string& path, const ProjectDir& project) {
  const std::string& canonical_root = project.Real;

  // The name is examined without following a link at its end; a link is
  // opened by its real target, and only when that lies inside the project.
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return {{}, SystemFailure(path, errno)};
  std::string name = path;
  if (S_ISLNK(st.st_mode)) {
    if (!RealPath(path, name)) return {{}, SystemFailure(path, errno)};
    if (!canonical_root.empty() && !path::IsWithin(canonical_root, name)) {
      return {{}, Refused(path, kOutside)};
    }
    if (stat(name.c_str(), &st) != 0) return {{}, SystemFailure(path, errno)};
  }
  if (model::Error err = CheckType(path, st)) return {{}, err};

  // Whatever was swapped in since is caught here: a link at the name fails to
  // open, and type, size and place are those of the descriptor.
  if (BeforeOpenHook hook = before_open.load(std::memory_order_relaxed)) hook(name);
  Fd file{open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW)};
  if (file.fd < 0) {
    if (errno == ELOOP) return {{}, Refused(path, "replaced by a symbolic link")};
    return {{}, SystemFailure(path, errno)};
  }
  if (fstat(file.fd, &st) != 0) return {{}, SystemFailure(path, errno)};
  if (model::Error err = CheckType(path, st)) return {{}, err};
  if (!canonical_root.empty()) {
    if (model::Error err = CheckPlace(path, name, file.fd, st, canonical_root)) return {{}, err};
  }

  // The file may grow while it is read: never more than the limit.
  std::string content(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t used = 0;
  for (;;) {
    if (used == content.size()) {
      if (used > kMaxFileSize) break;
      content.resize(std::min(content.size() * 2 + 4096, kMaxFileSize + 1));
    }
    ssize_t n = read(file.fd, content.data() + used, content.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {{}, SystemFailure(path, errno)};
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  if (used > kMaxFileSize) return {{}, TooLarge(path)};
  content.resize(used);
  return {std::move(content), {}};
}

void SetBeforeOpenHook(BeforeOpenHook hook) { before_open.store(hook); }

bool RealPath(const std::string& path, std::string& out) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return false;
  out = resolved;
  free(resolved);
  return true;
}

}  // namespace tarvex::tools
