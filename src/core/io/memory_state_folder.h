#pragma once
// A state folder in memory, for tests, with a switch that makes writes fail.

#include <map>

#include "core/io/state_folder.h"

namespace zorbly {

class MemoryStateFolder : public StateFolder {
 public:
  explicit MemoryStateFolder(std::string path = "/state/zorbly") : path_(std::move(path)) {}

  std::string Path() const override { return path_; }
  std::vector<std::string> List() override;
  std::optional<std::vector<std::uint8_t>> Read(const std::string& name) override;
  bool Write(const std::string& name, std::span<const std::uint8_t> bytes) override;
  bool Remove(const std::string& name) override;
  std::string PathOf(const std::string& name) const override { return path_ + "/" + name; }

  void FailWrites(bool fail) { failWrites_ = fail; }
  std::map<std::string, std::vector<std::uint8_t>>& files() { return files_; }
  std::size_t writes() const { return writes_; }

 private:
  std::string path_;
  std::map<std::string, std::vector<std::uint8_t>> files_;
  bool failWrites_ = false;
  std::size_t writes_ = 0;
};

}  // namespace zorbly
