#pragma once
// The file operations the core needs, behind an interface so that tests run
// on an in-memory fake and the front ends plug in the real disk.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace zorbly {

class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to buffer.size() bytes from the current position. Returns the
  // number read (0 at the end), or nullopt on a read error.
  virtual std::optional<std::size_t> Read(std::span<std::uint8_t> buffer) = 0;
  virtual bool SeekTo(std::uint64_t position) = 0;
  // Length of the whole file in bytes, or nullopt when it can't be told.
  virtual std::optional<std::uint64_t> Size() = 0;
};

// A file being written in place of `path`. Nothing is visible under `path`
// until Commit succeeds; dropping the object without a Commit leaves any
// earlier file untouched and removes the partial one.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // False once any write has failed (later writes keep failing).
  virtual bool Write(std::span<const std::uint8_t> bytes) = 0;
  // Flushes, closes and moves the new file over `path`. False when any of it
  // failed; the earlier file is then still in place.
  virtual bool Commit() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Null when the file can't be opened for reading (missing, a directory,
  // no permission).
  virtual std::unique_ptr<InputFile> OpenRead(const std::string& path) = 0;
  // True when a file or directory is at `path`, readable or not.
  virtual bool Exists(const std::string& path) = 0;
  // Starts writing a new file that will replace `path` on Commit: a
  // temporary file in the same folder, renamed over the target. Null when
  // the temporary file can't be created.
  virtual std::unique_ptr<OutputFile> CreateReplacing(const std::string& path) = 0;
  // Separator between a directory and a file name in paths this file
  // system hands out and accepts ('\\' on Windows, '/' elsewhere).
  virtual char PathSeparator() const = 0;
};

}  // namespace zorbly
