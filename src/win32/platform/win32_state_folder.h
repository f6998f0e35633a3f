#pragma once
// The state folder on Windows: %LOCALAPPDATA%\Zorbly, created on the first
// write. Files go through the disk's safe replacement, written through to
// the disk.

#include "core/io/state_folder.h"
#include "core/io/whole_file.h"
#include "win32/platform/win32_file_system.h"

namespace zorbly::win32 {

class Win32StateFolder : public StateFolder {
 public:
  // The folder the environment names; empty without %LOCALAPPDATA%.
  static std::string FromEnvironment();

  explicit Win32StateFolder(std::string path = FromEnvironment()) : path_(std::move(path)) {}

  std::string Path() const override { return path_; }
  std::vector<std::string> List() override;
  std::optional<std::vector<std::uint8_t>> Read(const std::string& name) override;
  bool Write(const std::string& name, std::span<const std::uint8_t> bytes) override;
  bool Remove(const std::string& name) override;
  std::string PathOf(const std::string& name) const override { return path_ + "\\" + name; }

 private:
  std::string path_;
  Win32FileSystem disk_;
};

}  // namespace zorbly::win32
