#include "posix/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

namespace zorbly {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr int kMaxLinkHops = 40;
constexpr std::string_view kTemporarySuffix = ".tmp";

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Descriptor() { Reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // False when close reports an error (a late write error on some systems).
  bool Close() {
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
  }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written == 0) errno = EIO;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

struct FdSink {
  int fd;
  bool operator()(const std::uint8_t* data, std::size_t size) const { return WriteAll(fd, data, size); }
};

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

struct Place {
  std::string folder;
  std::string name;
};

Place SplitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string InFolder(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The file `path` leads to through any chain of symbolic links; a missing
// file is where it would be created. nullopt for a loop, an unreadable link
// or a path that can't be looked at, with `why` set.
std::optional<std::string> ResolveLinks(std::string path, FileError& why) {
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) {
      if (errno == ENOENT) return path;
      why = FileErrorFromErrno(errno);
      return std::nullopt;
    }
    if (!S_ISLNK(status.st_mode)) return path;
    std::vector<char> target(256);
    for (;;) {
      const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
      if (length < 0) {
        why = FileErrorFromErrno(errno);
        return std::nullopt;
      }
      if (static_cast<std::size_t>(length) < target.size()) {
        target.resize(static_cast<std::size_t>(length));
        break;
      }
      target.resize(target.size() * 2);
    }
    if (target.empty()) {
      why = FileError::kNotFound;
      return std::nullopt;
    }
    std::string link(target.begin(), target.end());
    path = link.front() == '/' ? link : InFolder(SplitPath(path).folder, link);
  }
  why = FileError::kLinkLoop;
  return std::nullopt;
}

// A short tag for a target's name: its temporary files carry it, so the
// stale ones of this target can be told from others.
std::string TargetTag(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  static const char kHex[] = "0123456789abcdef";
  std::string tag = ".zorbly-";
  for (int shift = 28; shift >= 0; shift -= 4) tag += kHex[(hash >> shift) & 0xF];
  tag += '-';
  return tag;
}

std::string TemporaryName(const std::string& prefix) {
  static const char kHex[] = "0123456789abcdef";
  static std::minstd_rand random(std::random_device{}());
  std::string name = prefix;
  const std::uint32_t value = static_cast<std::uint32_t>(random());
  for (int shift = 28; shift >= 0; shift -= 4) name += kHex[(value >> shift) & 0xF];
  name += kTemporarySuffix;
  return name;
}

// Removes this target's temporary files that a killed run left behind: ours
// (same owner), regular, and not locked by a writer that is still running.
void ClearStaleTemporaries(const std::string& folder, const std::string& prefix) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix) || !name.ends_with(kTemporarySuffix)) continue;
    Descriptor fd(::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened;
    if (!fd || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_uid != ::geteuid()) {
      continue;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    struct stat named;
    if (::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameInode(named, opened))
      ::unlinkat(dirFd, entry->d_name, 0);
  }
  ::closedir(dir);
}

bool CanUseUnnamedTemporaries() {
#ifdef O_TMPFILE
  // Naming the file at the end goes through /proc.
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
#else
  return false;
#endif
}

// A locked temporary file in `folder`, unnamed while it can be.
struct Temporary {
  Descriptor fd;
  std::string name;  // empty while unnamed

  bool Named() const { return !name.empty(); }
};

// Reasons for a file that can't be created in a folder.
FileError CreateError(int number) {
  return number == ENOENT ? FileError::kFolderMissing : FileErrorFromErrno(number);
}

std::optional<Temporary> CreateTemporary(const std::string& folder, const std::string& prefix,
                                         bool unnamed, mode_t mode, FileError& why) {
#ifdef O_TMPFILE
  if (unnamed && CanUseUnnamedTemporaries()) {
    Descriptor fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (fd) {
      ::flock(fd.get(), LOCK_EX);
      return Temporary{std::move(fd), {}};
    }
    // Only a file system without unnamed files falls back to named ones.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      why = CreateError(errno);
      return std::nullopt;
    }
  }
#else
  (void)unnamed;
#endif
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = TemporaryName(prefix);
    const std::string path = InFolder(folder, name);
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) {
      if (errno == EEXIST) continue;
      why = CreateError(errno);
      return std::nullopt;
    }
    ::flock(fd.get(), LOCK_EX);
    // A cleaner may have taken it for stale between create and lock.
    struct stat opened, named;
    if (::fstat(fd.get(), &opened) != 0 || ::lstat(path.c_str(), &named) != 0 || !SameInode(opened, named))
      continue;
    return Temporary{std::move(fd), std::move(name)};
  }
  why = FileError::kUnknown;
  return std::nullopt;
}

// Collects writes into large blocks for `Sink(data, size)`.
class BlockBuffer {
 public:
  BlockBuffer() { bytes_.reserve(kBufferSize); }

  template <typename Sink>
  bool Add(std::span<const std::uint8_t> data, Sink&& sink) {
    if (bytes_.size() + data.size() > kBufferSize && !Flush(sink)) return false;
    if (data.size() >= kBufferSize) return sink(data.data(), data.size());
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return true;
  }
  template <typename Sink>
  bool Flush(Sink&& sink) {
    const bool ok = bytes_.empty() || sink(bytes_.data(), bytes_.size());
    bytes_.clear();
    return ok;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

void SyncFolder(const std::string& folder) {
  Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

// A temporary file beside the target, renamed over it on Commit.
class ReplacingFile : public OutputFile {
 public:
  ReplacingFile(Temporary temporary, Place target, std::string prefix)
      : temporary_(std::move(temporary)), target_(std::move(target)), prefix_(std::move(prefix)) {}

  ~ReplacingFile() override {
    if (!committed_ && temporary_.Named()) ::unlink(InFolder(target_.folder, temporary_.name).c_str());
  }

  bool Write(std::span<const std::uint8_t> bytes) override {
    if (failed_ || committed_) return false;
    if (!buffer_.Add(bytes, Sink())) Fail();
    return !failed_;
  }

  bool Commit() override {
    if (committed_) return true;
    if (failed_ || !buffer_.Flush(Sink()) || ::fsync(temporary_.fd.get()) != 0 || !GiveName()) {
      Fail();
      return false;
    }
    const std::string temporaryPath = InFolder(target_.folder, temporary_.name);
    if (::rename(temporaryPath.c_str(), InFolder(target_.folder, target_.name).c_str()) != 0) {
      Fail();
      return false;
    }
    committed_ = true;
    SyncFolder(target_.folder);
    if (!temporary_.fd.Close()) {
      Fail();
      return false;
    }
    return true;
  }

  FileError Error() const override { return error_; }

 private:
  // Keeps the first reason, from errno.
  void Fail() {
    if (!failed_) error_ = FileErrorFromErrno(errno);
    failed_ = true;
  }

  FdSink Sink() const { return {temporary_.fd.get()}; }

  // An unnamed file gets its name only now, just before the rename.
  bool GiveName() {
    if (temporary_.Named()) return true;
    const std::string self = "/proc/self/fd/" + std::to_string(temporary_.fd.get());
    for (int attempt = 0; attempt < 16; ++attempt) {
      std::string name = TemporaryName(prefix_);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, InFolder(target_.folder, name).c_str(),
                   AT_SYMLINK_FOLLOW) == 0) {
        temporary_.name = std::move(name);
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  Temporary temporary_;
  Place target_;
  std::string prefix_;
  BlockBuffer buffer_;
  bool failed_ = false;
  bool committed_ = false;
  FileError error_ = FileError::kUnknown;
};

// Writes an existing file in place. A regular file gets the new contents
// only on Commit, from a staging copy, so a failed build leaves it as it
// was; a device or FIFO takes the bytes as they come.
class InPlaceFile : public OutputFile {
 public:
  InPlaceFile(Descriptor target, bool regular)
      : target_(std::move(target)), regular_(regular) {
    if (regular_) {
      staging_.reset(std::tmpfile());
      // Without a staging file the bytes go straight to the target.
    }
  }

  bool Write(std::span<const std::uint8_t> bytes) override {
    if (failed_ || done_) return false;
    if (!buffer_.Add(bytes, Sink())) Fail();
    if (!failed_) size_ += bytes.size();
    return !failed_;
  }

  bool Commit() override {
    if (done_) return !failed_;
    done_ = true;
    if (!failed_ && (!buffer_.Flush(Sink()) || (staging_ && !CopyStaged()) ||
                     (regular_ && (::ftruncate(target_.get(), static_cast<off_t>(size_)) != 0 ||
                                   ::fsync(target_.get()) != 0)))) {
      Fail();
    }
    if (!target_.Close()) Fail();
    return !failed_;
  }

  FileError Error() const override { return error_; }

 private:
  void Fail() {
    if (!failed_) error_ = FileErrorFromErrno(errno);
    failed_ = true;
  }

  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  FdSink Sink() const { return {staging_ ? ::fileno(staging_.get()) : target_.get()}; }

  bool CopyStaged() {
    const int from = ::fileno(staging_.get());
#ifdef __linux__
    // Claim the room first, so a full disk fails before the old contents
    // are touched.
    if (size_ > 0 && ::fallocate(target_.get(), 0, 0, static_cast<off_t>(size_)) != 0 &&
        (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)) {
      return false;
    }
#endif
    if (::lseek(from, 0, SEEK_SET) != 0 || ::lseek(target_.get(), 0, SEEK_SET) != 0) return false;
    std::vector<std::uint8_t> block(kBufferSize);
    for (;;) {
      const ssize_t got = ::read(from, block.data(), block.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return false;
      if (got == 0) return true;
      if (!WriteAll(target_.get(), block.data(), static_cast<std::size_t>(got))) return false;
    }
  }

  Descriptor target_;
  bool regular_;
  std::unique_ptr<std::FILE, FileCloser> staging_;
  BlockBuffer buffer_;
  std::uint64_t size_ = 0;
  bool failed_ = false;
  bool done_ = false;
  FileError error_ = FileError::kUnknown;
};

// Gives the temporary file the target's owner and permissions; false when
// the system does not let us (the target is then written in place).
bool TakeOwnerAndMode(int fd, const struct stat& target) {
  struct stat now;
  if (::fstat(fd, &now) != 0) return false;
  if ((now.st_uid != target.st_uid || now.st_gid != target.st_gid) &&
      ::fchown(fd, target.st_uid, target.st_gid) != 0) {
    return false;
  }
  return ::fchmod(fd, target.st_mode & 07777) == 0;
}

std::unique_ptr<OutputFile> OpenInPlace(const std::string& path, const struct stat& expected, bool regular,
                                        FileError& why) {
  // O_NONBLOCK: a FIFO nobody reads is refused rather than waited on.
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    why = FileErrorFromErrno(errno);
    return nullptr;
  }
  struct stat opened;
  why = FileError::kUnknown;  // changed under our feet
  if (::fstat(fd.get(), &opened) != 0 || !SameInode(opened, expected)) return nullptr;
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return nullptr;
  why = FileError::kNone;
  return std::make_unique<InPlaceFile>(std::move(fd), regular);
}

}  // namespace

PosixFileSystem::PosixFileSystem() : PosixFileSystem(Options{}) {}
PosixFileSystem::PosixFileSystem(Options options) : StdFileSystem('/'), options_(options) {}

std::unique_ptr<OutputFile> PosixFileSystem::CreateReplacing(const std::string& path) {
  if (path.empty()) return Refuse(FileError::kNotFound);
  FileError why = FileError::kUnknown;
  const std::optional<std::string> real = ResolveLinks(path, why);
  if (!real) return Refuse(why);
  Place target = SplitPath(*real);
  if (target.name.empty()) return Refuse(FileError::kIsDirectory);
  const std::string prefix = TargetTag(target.name);

  struct stat status;
  if (::lstat(real->c_str(), &status) != 0) {
    if (errno != ENOENT) return Refuse(FileErrorFromErrno(errno));
    ClearStaleTemporaries(target.folder, prefix);
    std::optional<Temporary> temporary =
        CreateTemporary(target.folder, prefix, options_.unnamedTemporaries, 0666, why);
    if (!temporary) return Refuse(why);
    return std::make_unique<ReplacingFile>(std::move(*temporary), std::move(target), prefix);
  }

  auto inPlace = [&](bool regular) -> std::unique_ptr<OutputFile> {
    std::unique_ptr<OutputFile> file = OpenInPlace(*real, status, regular, why);
    if (!file) return Refuse(why);
    return file;
  };
  // Character devices (/dev/null) and FIFOs take the bytes; a disk is
  // never written over with an image, nor is anything else that isn't a
  // regular file.
  if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)) return inPlace(false);
  if (S_ISDIR(status.st_mode)) return Refuse(FileError::kIsDirectory);
  if (!S_ISREG(status.st_mode)) return Refuse(FileError::kNotAFile);

  // No write permission at all marks a file read-only, for root as well.
  if ((status.st_mode & 0222) == 0) return Refuse(FileError::kReadOnly);
  if (::faccessat(AT_FDCWD, real->c_str(), W_OK, AT_EACCESS) != 0) return Refuse(FileErrorFromErrno(errno));
  const bool folderWritable = ::faccessat(AT_FDCWD, target.folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  const bool mayKeepOwner = status.st_uid == ::geteuid() || ::geteuid() == 0;
  if (status.st_nlink == 1 && folderWritable && mayKeepOwner) {
    ClearStaleTemporaries(target.folder, prefix);
    std::optional<Temporary> temporary =
        CreateTemporary(target.folder, prefix, options_.unnamedTemporaries, 0600, why);
    if (temporary && TakeOwnerAndMode(temporary->fd.get(), status))
      return std::make_unique<ReplacingFile>(std::move(*temporary), std::move(target), prefix);
    if (temporary && temporary->Named()) ::unlink(InFolder(target.folder, temporary->name).c_str());
  }
  return inPlace(true);
}

}  // namespace zorbly
