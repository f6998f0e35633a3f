#include "core/io/std_file_system.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

namespace zorbly {
namespace {

namespace fs = std::filesystem;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A stdio buffer larger than the default: intake and build move data in 4 KB
// and 16 KB blocks, and fewer, larger system calls make the copy run at the
// disk's pace. Declared before the FILE it serves, so it outlives it.
struct StreamBuffer {
  static constexpr std::size_t kSize = 64 * 1024;
  explicit StreamBuffer(std::FILE* file) : data(new char[kSize]) {
    std::setvbuf(file, data.get(), _IOFBF, kSize);
  }
  std::unique_ptr<char[]> data;
};

class StdInputFile : public InputFile {
 public:
  explicit StdInputFile(FilePtr file) : buffer_(file.get()), file_(std::move(file)) {}

  std::optional<std::size_t> Read(std::span<std::uint8_t> buffer) override {
    if (buffer.empty()) return 0;
    const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), file_.get());
    if (count < buffer.size() && std::ferror(file_.get())) {
      error_ = FileErrorFromErrno(errno);
      std::clearerr(file_.get());
      if (count == 0) return std::nullopt;
    }
    return count;
  }

  bool SeekTo(std::uint64_t position) override {
    // fseek takes a long, which is 32 bits on some platforms.
    if (position > static_cast<std::uint64_t>(LONG_MAX)) return false;
    return std::fseek(file_.get(), static_cast<long>(position), SEEK_SET) == 0;
  }

  std::optional<std::uint64_t> Size() override {
    const long here = std::ftell(file_.get());
    if (here < 0 || std::fseek(file_.get(), 0, SEEK_END) != 0) return std::nullopt;
    const long end = std::ftell(file_.get());
    if (std::fseek(file_.get(), here, SEEK_SET) != 0 || end < 0) return std::nullopt;
    return static_cast<std::uint64_t>(end);
  }

  FileError Error() const override { return error_; }

 private:
  StreamBuffer buffer_;
  FilePtr file_;
  FileError error_ = FileError::kUnknown;
};

class StdOutputFile : public OutputFile {
 public:
  StdOutputFile(FilePtr file, std::string tempPath, std::string targetPath)
      : buffer_(file.get()),
        file_(std::move(file)),
        tempPath_(std::move(tempPath)),
        targetPath_(std::move(targetPath)) {}

  ~StdOutputFile() override {
    if (!committed_) Discard();
  }

  bool Write(std::span<const std::uint8_t> bytes) override {
    if (failed_ || !file_) return false;
    if (bytes.empty()) return true;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) Fail(errno);
    return !failed_;
  }

  bool Commit() override {
    if (committed_) return true;
    if (!file_ || failed_) {
      Discard();
      return false;
    }
    std::FILE* file = file_.release();
    const bool flushed = std::fflush(file) == 0;
    if (!flushed) Fail(errno);
    const bool closed = std::fclose(file) == 0;
    if (flushed && !closed) Fail(errno);
    if (!flushed || !closed) {
      Discard();
      return false;
    }
    std::error_code error;
    fs::rename(fs::path(tempPath_), fs::path(targetPath_), error);
    if (error) {
      Fail(error.value());
      Discard();
      return false;
    }
    committed_ = true;
    return true;
  }

 FileError Error() const override { return error_; }

 private:
  void Fail(int number) {
    if (!failed_) error_ = FileErrorFromErrno(number);
    failed_ = true;
  }
  void Discard() {
    failed_ = true;
    file_.reset();
    std::error_code ignored;
    fs::remove(fs::path(tempPath_), ignored);
  }

  StreamBuffer buffer_;
  FilePtr file_;
  std::string tempPath_;
  std::string targetPath_;
  bool failed_ = false;
  bool committed_ = false;
  FileError error_ = FileError::kUnknown;
};

char PlatformSeparator() {
#ifdef _WIN32
  return '\\';
#else
  return '/';
#endif
}

}  // namespace

StdFileSystem::StdFileSystem() : separator_(PlatformSeparator()) {}
StdFileSystem::StdFileSystem(char separator) : separator_(separator) {}

std::unique_ptr<InputFile> StdFileSystem::OpenRead(const std::string& path) {
  if (path.empty()) return Refuse(FileError::kNotFound);
  std::error_code error;
  // Some platforms open a directory for reading and fail only at the read.
  if (fs::is_directory(fs::path(path), error)) return Refuse(FileError::kIsDirectory);
  errno = 0;
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) return Refuse(FileErrorFromErrno(errno));
  return std::make_unique<StdInputFile>(std::move(file));
}

bool StdFileSystem::Exists(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::exists(fs::path(path), error);
}

std::unique_ptr<OutputFile> StdFileSystem::CreateReplacing(const std::string& path) {
  if (path.empty()) return Refuse(FileError::kNotFound);
  std::error_code error;
  if (fs::is_directory(fs::path(path), error)) return Refuse(FileError::kIsDirectory);

  // The temporary name does not grow with the target's: a name near the
  // system's longest still has room for it.
  const fs::path target(path);
  static const char kHex[] = "0123456789abcdef";
  std::random_device seed;
  std::minstd_rand random(seed());
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string name = ".zorbly-";
    const unsigned value = static_cast<unsigned>(random());
    for (int shift = 28; shift >= 0; shift -= 4) name += kHex[(value >> shift) & 0xF];
    name += ".tmp";
    std::string tempPath = (target.parent_path() / name).string();
    // A leftover from another writer is never reused or clobbered.
    if (fs::exists(fs::path(tempPath), error) || error) {
      if (error) return Refuse(FileErrorFromErrno(error.value()));
      continue;
    }
    errno = 0;
    FilePtr file(std::fopen(tempPath.c_str(), "wb"));
    if (!file) return Refuse(errno == ENOENT ? FileError::kFolderMissing : FileErrorFromErrno(errno));
    return std::make_unique<StdOutputFile>(std::move(file), std::move(tempPath), path);
  }
  return Refuse(FileError::kUnknown);
}

}  // namespace zorbly
