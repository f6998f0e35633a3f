#pragma once
// One program at a time on a file that is replaced by renaming (so the
// file's own inode can't carry a lock): an advisory lock on FILE.lock
// beside it, which holds the holder's process id and is removed on release.

#include <memory>
#include <string>

namespace zorbly::posix {

class FileLock {
 public:
  enum class Outcome { kTaken, kHeld, kFailed };

  // The lock on `path`, or null with `outcome` kHeld (another process holds
  // it) or kFailed, and `error` saying so.
  static std::unique_ptr<FileLock> Take(const std::string& path, Outcome& outcome, std::string& error);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  FileLock(std::string lockPath, int fd) : lockPath_(std::move(lockPath)), fd_(fd) {}
  std::string lockPath_;
  int fd_;
};

}  // namespace zorbly::posix
