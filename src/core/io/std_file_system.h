#pragma once
// The real disk, through the standard library only, so the same code serves
// every platform. Paths are narrow strings in the system's code page.
// Reading is complete; CreateReplacing is the plain temporary-and-rename
// without the care for links, owners and devices that the platform file
// systems (src/posix, src/win32) add on top of this class.

#include <memory>
#include <string>

#include "core/io/file_system.h"

namespace zorbly {

class StdFileSystem : public FileSystem {
 public:
  // separator: what PathSeparator() reports; by default the platform's.
  StdFileSystem();
  explicit StdFileSystem(char separator);

  std::unique_ptr<InputFile> OpenRead(const std::string& path) override;
  bool Exists(const std::string& path) override;
  // Writes ".zorbly-XXXXXXXX.tmp" (hex digits not yet taken) beside `path`
  // and renames it over `path` on Commit.
  std::unique_ptr<OutputFile> CreateReplacing(const std::string& path) override;
  char PathSeparator() const override { return separator_; }

 private:
  char separator_;
};

}  // namespace zorbly
