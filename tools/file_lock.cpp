/*
 * Keeps separate runs apart with an exclusive flock on a file beside the guarded one, named with
 * .lock added. The open descriptor carries the lock, so moving a FileLock hands it on and
 * destroying it lets go.
 */
#include "tools/file_lock.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "tools/os.h"

namespace tarvex::tools {

// The source is left with -1, so its destructor does not close the descriptor now held here.
FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);  // closing the last descriptor releases the lock
}

model::Result<FileLock> FileLock::Take(const std::string& path, std::chrono::milliseconds wait) {
  const std::string lock_path = path + ".lock";
  FileLock lock(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock.Held()) {
    return {{}, model::Error::New(fmt::format("lock {}: {}", lock_path, std::strerror(errno)))};
  }
  if (struct stat locked{}; stat(path.c_str(), &locked) == 0) {
    GiveToOwner(lock.fd_, locked.st_uid, locked.st_gid);
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // Tried without blocking so that the deadline can be kept, and before looking at the clock: a
    // wait of zero still gets one try.
    if (flock(lock.fd_, LOCK_EX | LOCK_NB) == 0) return {std::move(lock), {}};
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      return {{}, model::Error::New(fmt::format("lock {}: {}", lock_path, std::strerror(errno)))};
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return {
          {},
          model::Error::New(fmt::format("lock {}: another run still holds it after {:g} seconds",
                                        lock_path, wait.count() / 1000.0))};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace tarvex::tools
