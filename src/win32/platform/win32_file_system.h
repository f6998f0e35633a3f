#pragma once
// The real disk on Windows. Paths come in as UTF-8 and go to the system's
// wide-character calls, so any file name opens whatever the code page; sizes
// and positions are 64-bit.
//
// A replacement is written beside the target under a temporary name that
// the system deletes if the process dies, and moved over the target on
// Commit (keeping the target's attributes and rights); a killed run leaves
// none behind. Links are followed to the real file. Where no temporary file
// can stand in for the target (a file with several hard links, a folder we
// may not write) the target is written in place on Commit, from a staging
// copy; devices take the bytes as they come; a read-only target is refused.

#include <memory>
#include <string>

#include "core/io/file_system.h"

namespace zorbly::win32 {

class Win32FileSystem : public FileSystem {
 public:
  std::unique_ptr<InputFile> OpenRead(const std::string& path) override;
  bool Exists(const std::string& path) override;
  // Same volume and file index, links followed.
  bool SameFile(const std::string& a, const std::string& b) override;
  // A disk file: not a directory, a device (CON, COM1) or a pipe.
  bool IsRegularFile(const std::string& path) override;
  std::unique_ptr<OutputFile> CreateReplacing(const std::string& path) override;
  char PathSeparator() const override { return '\\'; }
};

}  // namespace zorbly::win32
