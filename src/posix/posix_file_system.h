#pragma once
// The disk on POSIX systems: StdFileSystem's reading, plus a CreateReplacing
// that keeps the promises of FileSystem::CreateReplacing (links followed,
// owner, permissions and hard links kept, devices and FIFOs written in
// place, read-only files refused, no temporary files left by a killed run).

#include <memory>
#include <string>

#include "core/io/std_file_system.h"

namespace zorbly {

class PosixFileSystem : public StdFileSystem {
 public:
  struct Options {
    // Unnamed temporary files (O_TMPFILE) where the file system offers
    // them; off, every temporary file gets a name from the start (what
    // happens on file systems without them).
    bool unnamedTemporaries = true;
  };

  PosixFileSystem();
  explicit PosixFileSystem(Options options);

  // Temporary files are named ".zorbly-<target's tag>-<random>.tmp", short
  // whatever the target's name, and are locked while in use: the next
  // write of the same target removes those of its own that no running
  // writer holds.
  std::unique_ptr<OutputFile> CreateReplacing(const std::string& path) override;

 private:
  Options options_;
};

}  // namespace zorbly
