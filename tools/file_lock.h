// An exclusive advisory lock that serialises the read-modify-write of a file
// between processes: a lock file beside it ("<file>.lock", created when
// missing and never removed, so every process locks the same file) locked with
// flock. Two runs that change the same file one after another under it both
// see and keep what the other wrote. The lock file belongs to the owner of the
// file it locks, when that exists: a run as root in a user's home leaves
// nothing that shuts the user out of later runs.
#pragma once

#include <chrono>
#include <string>

#include "internal/domain/model/errors.h"

namespace tarvex::tools {

inline constexpr std::chrono::milliseconds kFileLockWait{10'000};

class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Releases the lock.
  ~FileLock();

  // Takes the lock of the file at path, waiting for another holder at most
  // `wait`; an error names the file when it cannot be taken in that time or
  // the lock file cannot be opened.
  static model::Result<FileLock> Take(const std::string& path,
                                      std::chrono::milliseconds wait = kFileLockWait);

  bool Held() const { return fd_ >= 0; }

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace tarvex::tools
