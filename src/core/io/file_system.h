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

// A file being written to replace `path` (see FileSystem::CreateReplacing).
// Writes may be buffered; a failure shows at the latest in Commit.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // False once any write has failed (later writes keep failing).
  virtual bool Write(std::span<const std::uint8_t> bytes) = 0;
  // Makes everything written the contents of the target, flushed to the
  // disk. False when any of it failed; unless the target is a device or a
  // FIFO (which take the bytes as they come), the earlier file is then as
  // it was. Dropping the object without a Commit changes nothing and leaves
  // no temporary file behind.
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
  // Starts writing new contents for `path`. Every file the program writes
  // goes through here, so the contract is the same on every platform:
  //  - links are followed: the file a (symbolic) link names gets the new
  //    contents and the link stays; a missing file is created;
  //  - a regular file with a single link, that the user may write, in a
  //    folder the user may write, is replaced whole: a temporary file in
  //    the same folder, given the original's permissions (and owner, where
  //    the system permits), flushed to the disk and renamed over it;
  //  - any other file the user may write (several hard links, another
  //    owner, a folder that can't take a temporary file) is written in
  //    place at Commit, so links, owner and permissions stay;
  //  - devices and FIFOs are written in place, never replaced (block
  //    devices are refused);
  //  - read-only files, directories and paths that can't be written are
  //    refused: the result is null and nothing has changed;
  //  - file names up to the system's longest work (temporary names don't
  //    grow with the target's name), and temporary files left by a killed
  //    run never pile up: either they have no name, or the next write of
  //    the same target clears its own stale ones.
  virtual std::unique_ptr<OutputFile> CreateReplacing(const std::string& path) = 0;
  // True when both paths lead to one existing file, however spelt
  // (links, "..", case on systems that ignore it). The default asks the
  // standard library (device and inode, or volume and file index); a file
  // system whose paths are not in the narrow code page overrides it.
  virtual bool SameFile(const std::string& a, const std::string& b);
  // True when `path` leads (links followed) to a regular file: not a
  // directory, device, FIFO or socket, which could block a reader or never
  // end. The default asks the standard library.
  virtual bool IsRegularFile(const std::string& path);
  // Separator between a directory and a file name in paths this file
  // system hands out and accepts ('\\' on Windows, '/' elsewhere).
  virtual char PathSeparator() const = 0;
};

}  // namespace zorbly
