#include "win32/platform/win32_file_system.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "win32/platform/wide_text.h"

namespace zorbly::win32 {
namespace {

// Reads and writes go through a 64 KB buffer: the core moves data in blocks
// of a few KB and 48-byte headers, and fewer, larger calls keep up with the disk.
constexpr std::size_t kBufferSize = 64 * 1024;
// The most a single ReadFile or WriteFile is asked to move.
constexpr DWORD kMaxTransfer = 1u << 30;

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool Close() {
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    const bool closed = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

class Win32InputFile : public InputFile {
 public:
  explicit Win32InputFile(HANDLE handle) : file_(handle), buffer_(kBufferSize) {}

  std::optional<std::size_t> Read(std::span<std::uint8_t> out) override {
    std::size_t done = 0;
    while (done < out.size()) {
      if (begin_ == end_) {
        const std::size_t wanted = out.size() - done;
        if (wanted >= buffer_.size()) {
          // Large reads skip the buffer.
          const std::optional<std::size_t> got = ReadSome(out.data() + done, wanted);
          if (!got) return done ? std::optional<std::size_t>(done) : std::nullopt;
          if (*got == 0) break;
          done += *got;
          continue;
        }
        const std::optional<std::size_t> got = ReadSome(buffer_.data(), buffer_.size());
        if (!got) return done ? std::optional<std::size_t>(done) : std::nullopt;
        if (*got == 0) break;
        begin_ = 0;
        end_ = *got;
      }
      const std::size_t count = std::min(end_ - begin_, out.size() - done);
      std::memcpy(out.data() + done, buffer_.data() + begin_, count);
      begin_ += count;
      done += count;
    }
    return done;
  }

  bool SeekTo(std::uint64_t position) override {
    if (position > static_cast<std::uint64_t>(INT64_MAX)) return false;
    begin_ = end_ = 0;
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(position);
    return SetFilePointerEx(file_.get(), to, nullptr, FILE_BEGIN) != 0;
  }

  std::optional<std::uint64_t> Size() override {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file_.get(), &size) || size.QuadPart < 0) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
  }

 private:
  std::optional<std::size_t> ReadSome(std::uint8_t* into, std::size_t size) {
    DWORD got = 0;
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size, kMaxTransfer));
    if (!ReadFile(file_.get(), into, ask, &got, nullptr)) {
      // A pipe's writer going away is its end, not an error.
      if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
      return std::nullopt;
    }
    return got;
  }

  Handle file_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

bool SetDeleteOnClose(HANDLE handle, bool remove) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove ? TRUE : FALSE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

class Win32OutputFile : public OutputFile {
 public:
  // tempPath empty: `file` is a device, written as the bytes come.
  Win32OutputFile(HANDLE file, std::wstring tempPath, std::wstring targetPath, bool deletePending)
      : file_(file),
        tempPath_(std::move(tempPath)),
        targetPath_(std::move(targetPath)),
        deletePending_(deletePending) {
    buffer_.reserve(kBufferSize);
  }

  ~Win32OutputFile() override {
    if (!committed_) Discard();
  }

  bool Write(std::span<const std::uint8_t> bytes) override {
    if (failed_ || committed_) return false;
    if (buffer_.size() + bytes.size() > kBufferSize && !Flush()) return false;
    if (bytes.size() >= kBufferSize) return WriteAll(bytes.data(), bytes.size());
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return true;
  }

  bool Commit() override {
    if (committed_) return true;
    if (failed_ || !Flush()) {
      Discard();
      return false;
    }
    if (tempPath_.empty()) {
      // A device: its bytes are gone already.
      const bool closed = file_.Close();
      if (!closed) {
        failed_ = true;
        return false;
      }
      committed_ = true;
      return true;
    }
    if (!FlushFileBuffers(file_.get()) || (deletePending_ && !SetDeleteOnClose(file_.get(), false))) {
      Discard();
      return false;
    }
    deletePending_ = false;
    if (!file_.Close()) {
      Discard();
      return false;
    }
    if (!MoveOverTarget()) {
      Discard();
      return false;
    }
    committed_ = true;
    return true;
  }

 private:
  bool MoveOverTarget() {
    const DWORD attributes = GetFileAttributesW(targetPath_.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      // ReplaceFileW keeps the target's rights and creation time; not every
      // system keeps its attributes too, so they are copied first.
      constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
      if (attributes & kKept) SetFileAttributesW(tempPath_.c_str(), attributes & kKept);
      if (ReplaceFileW(targetPath_.c_str(), tempPath_.c_str(), nullptr,
                       REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        return true;
      }
      // Replacing failed without touching either file (it gives other codes
      // once it has begun): a plain move still swaps them in one step.
      const DWORD error = GetLastError();
      if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
        return false;
      }
    }
    return MoveFileExW(tempPath_.c_str(), targetPath_.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }

  bool Flush() {
    if (buffer_.empty()) return true;
    const bool ok = WriteAll(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
  }

  bool WriteAll(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
      DWORD written = 0;
      const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size, kMaxTransfer));
      if (!WriteFile(file_.get(), data, ask, &written, nullptr) || written == 0) {
        failed_ = true;
        return false;
      }
      data += written;
      size -= written;
    }
    return true;
  }

  void Discard() {
    failed_ = true;
    buffer_.clear();
    if (tempPath_.empty()) {
      file_.Close();
      return;
    }
    if (file_ && !deletePending_) SetDeleteOnClose(file_.get(), true);
    file_.Close();
    DeleteFileW(tempPath_.c_str());
  }

  Handle file_;
  std::wstring tempPath_;
  std::wstring targetPath_;
  std::vector<std::uint8_t> buffer_;
  bool deletePending_;
  bool failed_ = false;
  bool committed_ = false;
};

bool IsMissingError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_NOT_READY:
    case ERROR_DIRECTORY:
      return true;
    default:
      return false;
  }
}

// What stands at a path that is about to be replaced.
struct Target {
  bool exists = false;
  bool usable = true;     // false: refuse (a folder, a read-only file)
  bool inPlace = false;   // a device or a file with several hard links
  bool isDisk = true;
  std::wstring realPath;  // links followed
};

Target InspectTarget(const std::wstring& path) {
  Target target;
  target.realPath = path;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  Handle handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) {
    const DWORD error = GetLastError();
    // A dangling link: nothing to keep, but never swap the link for a file.
    if (attributes != INVALID_FILE_ATTRIBUTES) target.usable = false;
    else target.exists = !IsMissingError(error);
    return target;
  }
  target.exists = true;
  if (GetFileType(handle.get()) != FILE_TYPE_DISK) {
    target.inPlace = true;
    target.isDisk = false;
    return target;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle.get(), &info)) {
    target.usable = false;
    return target;
  }
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
    target.usable = false;
    return target;
  }
  target.inPlace = info.nNumberOfLinks > 1;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    std::vector<wchar_t> final(MAX_PATH);
    for (;;) {
      const DWORD length = GetFinalPathNameByHandleW(handle.get(), final.data(),
                                                     static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
      if (length == 0) {
        target.usable = false;
        return target;
      }
      if (length < final.size()) {
        target.realPath.assign(final.data(), length);
        break;
      }
      final.resize(length + 1);
    }
  }
  return target;
}

// A file every byte of which goes to one handle through the buffer.
bool WriteAllTo(HANDLE handle, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size, kMaxTransfer));
    if (!WriteFile(handle, data, ask, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// An existing disk file written in place: the new contents gather in a
// staging file in the temporary folder (gone with the process, whatever
// happens) and reach the target only on Commit, so a failed build leaves
// the target as it was.
class StagedInPlaceFile : public OutputFile {
 public:
  StagedInPlaceFile(HANDLE target, HANDLE staging) : target_(target), staging_(staging) {
    buffer_.reserve(kBufferSize);
  }

  bool Write(std::span<const std::uint8_t> bytes) override {
    if (failed_ || done_) return false;
    if (buffer_.size() + bytes.size() > kBufferSize && !Flush()) return false;
    if (bytes.size() >= kBufferSize) {
      failed_ = !WriteAllTo(staging_.get(), bytes.data(), bytes.size());
    } else {
      buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    }
    if (!failed_) size_ += bytes.size();
    return !failed_;
  }

  bool Commit() override {
    if (done_) return !failed_;
    done_ = true;
    failed_ = failed_ || !Flush() || !ClaimRoom() || !CopyStaged() || !EndAt(size_) ||
              !FlushFileBuffers(target_.get());
    const bool closed = target_.Close();
    staging_.Close();
    return closed && !failed_;
  }

 private:
  bool Flush() {
    if (buffer_.empty()) return true;
    if (!WriteAllTo(staging_.get(), buffer_.data(), buffer_.size())) failed_ = true;
    buffer_.clear();
    return !failed_;
  }

  bool EndAt(std::uint64_t size) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    return SetFilePointerEx(target_.get(), at, nullptr, FILE_BEGIN) && SetEndOfFile(target_.get());
  }

  // A full disk fails here, before the old contents are touched.
  bool ClaimRoom() {
    LARGE_INTEGER old;
    if (!GetFileSizeEx(target_.get(), &old)) return false;
    return static_cast<std::uint64_t>(old.QuadPart) >= size_ || EndAt(size_);
  }

  bool CopyStaged() {
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(staging_.get(), start, nullptr, FILE_BEGIN) ||
        !SetFilePointerEx(target_.get(), start, nullptr, FILE_BEGIN)) {
      return false;
    }
    std::vector<std::uint8_t> block(kBufferSize);
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(staging_.get(), block.data(), static_cast<DWORD>(block.size()), &got, nullptr)) return false;
      if (got == 0) return true;
      if (!WriteAllTo(target_.get(), block.data(), got)) return false;
    }
  }

  Handle target_;
  Handle staging_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t size_ = 0;
  bool failed_ = false;
  bool done_ = false;
};

HANDLE CreateStagingFile() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return INVALID_HANDLE_VALUE;
  wchar_t name[MAX_PATH + 1];
  if (!GetTempFileNameW(folder, L"zly", 0, name)) return INVALID_HANDLE_VALUE;
  HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) DeleteFileW(name);
  return handle;
}

std::unique_ptr<OutputFile> OpenInPlace(const Target& target) {
  HANDLE handle = CreateFileW(target.realPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // A device may be there to be written only.
    handle = CreateFileW(target.realPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
  }
  if (!target.isDisk) {
    // Devices take the bytes as they come.
    return std::make_unique<Win32OutputFile>(handle, std::wstring(), target.realPath, false);
  }
  HANDLE staging = CreateStagingFile();
  if (staging == INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
    return nullptr;
  }
  return std::make_unique<StagedInPlaceFile>(handle, staging);
}

// The volume and file index of what `path` leads to, links followed.
std::optional<std::pair<DWORD, std::uint64_t>> FileIdentity(const std::string& path) {
  const std::wstring wide = WideFromNarrow(path);
  if (wide.empty()) return std::nullopt;
  Handle handle(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!handle || !GetFileInformationByHandle(handle.get(), &info)) return std::nullopt;
  return std::pair{info.dwVolumeSerialNumber,
                   (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

std::unique_ptr<InputFile> Win32FileSystem::OpenRead(const std::string& path) {
  const std::wstring wide = WideFromNarrow(path);
  if (wide.empty()) return nullptr;
  // Without backup semantics a folder does not open, which is what we want.
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<Win32InputFile>(handle);
}

bool Win32FileSystem::SameFile(const std::string& a, const std::string& b) {
  const auto first = FileIdentity(a);
  const auto second = FileIdentity(b);
  return first && second && *first == *second;
}

bool Win32FileSystem::Exists(const std::string& path) {
  const std::wstring wide = WideFromNarrow(path);
  if (wide.empty()) return false;
  if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  // Something we may not look at is still something.
  return !IsMissingError(GetLastError());
}

bool Win32FileSystem::IsRegularFile(const std::string& path) {
  const std::wstring wide = WideFromNarrow(path);
  if (wide.empty()) return false;
  // Device namespace paths (pipes, ports) are never files to read whole.
  if (wide.rfind(L"\\\\.\\", 0) == 0) return false;
  HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool regular = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
                       (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
  CloseHandle(handle);
  return regular;
}

std::unique_ptr<OutputFile> Win32FileSystem::CreateReplacing(const std::string& path) {
  const std::wstring wide = WideFromNarrow(path);
  if (wide.empty()) return nullptr;
  const Target target = InspectTarget(wide);
  if (!target.usable) return nullptr;
  if (target.inPlace) return OpenInPlace(target);

  const std::wstring& real = target.realPath;
  const std::size_t split = real.find_last_of(L"\\/:");
  const std::wstring folder = split == std::wstring::npos ? std::wstring() : real.substr(0, split + 1);
  const std::wstring name = split == std::wstring::npos ? real : real.substr(split + 1);

  static const wchar_t kHex[] = L"0123456789abcdef";
  std::random_device seed;
  std::minstd_rand random(seed());
  for (int attempt = 0; attempt < 64; ++attempt) {
    const unsigned value = static_cast<unsigned>(random());
    std::wstring suffix;
    for (int shift = 12; shift >= 0; shift -= 4) suffix += kHex[(value >> shift) & 0xF];
    // A name near the 255-character limit gets a short temporary name.
    std::wstring tempPath = name.size() + 9 <= 255 ? folder + name + L".tmp-" + suffix
                                                   : folder + L"zorbly-" + suffix + L".tmp";
    HANDLE handle = CreateFileW(tempPath.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      // No temporary file can be made in the folder: the target itself,
      // when it is there and we may write it.
      if (target.exists && error == ERROR_ACCESS_DENIED) return OpenInPlace(target);
      return nullptr;
    }
    // Should the process die before Commit, the system removes the file.
    const bool deletePending = SetDeleteOnClose(handle, true);
    return std::make_unique<Win32OutputFile>(handle, std::move(tempPath), real, deletePending);
  }
  return nullptr;
}

}  // namespace zorbly::win32
