#include "posix/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zorbly::posix {

std::unique_ptr<FileLock> FileLock::Take(const std::string& path, Outcome& outcome, std::string& error) {
  const std::string lockPath = path + ".lock";
  outcome = Outcome::kFailed;
  // A holder that releases removes the file; one that opened it just before
  // then holds a lock on a name nobody else sees, so it tries again.
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      error = "can't make the lock file " + lockPath + ": " + std::strerror(errno);
      return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int cause = errno;
      if (cause == EWOULDBLOCK) {
        char holder[24] = {};
        const ssize_t length = ::pread(fd, holder, sizeof holder - 1, 0);
        outcome = Outcome::kHeld;
        error = path + " is in use by another zorbly command";
        if (length > 0) error += std::string(" (process ") + holder + ")";
      } else {
        error = "can't lock " + lockPath + ": " + std::strerror(cause);
      }
      ::close(fd);
      return nullptr;
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::stat(lockPath.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      const std::string pid = std::to_string(::getpid());
      // Without the number the lock still holds; only a second command's message loses it.
      (void)!::ftruncate(fd, 0);
      (void)!::pwrite(fd, pid.data(), pid.size(), 0);
      outcome = Outcome::kTaken;
      return std::unique_ptr<FileLock>(new FileLock(lockPath, fd));
    }
    ::close(fd);
  }
  error = "can't lock " + lockPath + ": it keeps being replaced";
  return nullptr;
}

FileLock::~FileLock() {
  ::unlink(lockPath_.c_str());
  ::close(fd_);
}

}  // namespace zorbly::posix
