#pragma once
// The state folder on POSIX systems: $XDG_STATE_HOME/zorbly, or
// ~/.local/state/zorbly when that variable is unset or not an absolute
// path. Created (mode 0700) on the first write; files go through the disk's
// safe replacement, flushed with their folder.

#include "core/io/state_folder.h"
#include "core/io/whole_file.h"
#include "posix/posix_file_system.h"

namespace zorbly {

class PosixStateFolder : public StateFolder {
 public:
  // The folder the environment names; empty when there is no home either.
  static std::string FromEnvironment();

  explicit PosixStateFolder(std::string path = FromEnvironment()) : path_(std::move(path)) {}

  std::string Path() const override { return path_; }
  std::vector<std::string> List() override;
  std::optional<std::vector<std::uint8_t>> Read(const std::string& name) override;
  bool Write(const std::string& name, std::span<const std::uint8_t> bytes) override;
  bool Remove(const std::string& name) override;
  std::string PathOf(const std::string& name) const override { return path_ + "/" + name; }

 private:
  std::string path_;
  PosixFileSystem disk_;
};

}  // namespace zorbly
