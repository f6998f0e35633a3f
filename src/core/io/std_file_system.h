#pragma once
// The real disk, through the standard library only, so the same code serves
// every platform. Paths are narrow strings in the system's code page.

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
  // Writes "<path>.tmp-XXXX" (XXXX: four hex digits not yet taken) and
  // renames it over `path` on Commit.
  std::unique_ptr<OutputFile> CreateReplacing(const std::string& path) override;
  char PathSeparator() const override { return separator_; }

 private:
  char separator_;
};

}  // namespace zorbly
