#pragma once
// An in-memory FileSystem for tests, with switches that make opens, writes
// and commits fail. Files opened from it must not outlive it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/io/file_system.h"

namespace zorbly {

class MemoryFileSystem : public FileSystem {
 public:
  explicit MemoryFileSystem(char separator = '/') : separator_(separator) {}

  void SetFile(const std::string& path, std::string_view contents);
  void SetFile(const std::string& path, std::vector<std::uint8_t> contents);
  // OpenRead and CreateReplacing refuse a directory.
  void AddDirectory(const std::string& path) { directories_.insert(path); }
  void RemoveFile(const std::string& path) { files_.erase(path); }
  // Makes `alias` another name of `target`: reads, writes and SameFile
  // follow it, as they follow a link on disk.
  void AddLink(const std::string& alias, const std::string& target) { links_[alias] = target; }
  // Contents as text / bytes; nullopt when there is no such file.
  std::optional<std::string> FileText(const std::string& path) const;
  std::optional<std::vector<std::uint8_t>> FileBytes(const std::string& path) const;
  std::vector<std::string> FilePaths() const;

  // Failure injection.
  void FailOpens(const std::string& path) { failingOpens_.insert(path); }
  // Reads of `path` fail once this many bytes of it have been read.
  void FailReadsAfter(const std::string& path, std::size_t bytes) { failingReads_[path] = bytes; }
  // Every output file accepts this many bytes in all; later writes fail.
  // nullopt: no limit.
  void FailWritesAfter(std::optional<std::size_t> bytes) { writeLimit_ = bytes; }
  void FailCommits(bool fail) { failCommits_ = fail; }

  // Output files created and not yet committed or dropped.
  std::size_t OpenOutputCount() const { return openOutputs_; }
  std::size_t CommitCount() const { return commits_; }

  std::unique_ptr<InputFile> OpenRead(const std::string& path) override;
  bool Exists(const std::string& path) override {
    const std::string& real = Resolve(path);
    return files_.count(real) != 0 || directories_.count(real) != 0;
  }
  std::unique_ptr<OutputFile> CreateReplacing(const std::string& path) override;
  bool SameFile(const std::string& a, const std::string& b) override {
    return Exists(a) && Resolve(a) == Resolve(b);
  }
  bool IsRegularFile(const std::string& path) override { return files_.count(Resolve(path)) != 0; }
  char PathSeparator() const override { return separator_; }

 private:
  friend class MemoryOutputFile;
  using Bytes = std::vector<std::uint8_t>;

  const std::string& Resolve(const std::string& path) const {
    const auto link = links_.find(path);
    return link == links_.end() ? path : link->second;
  }

  char separator_;
  std::map<std::string, std::string> links_;
  std::map<std::string, std::shared_ptr<const Bytes>> files_;
  std::set<std::string> directories_;
  std::set<std::string> failingOpens_;
  std::map<std::string, std::size_t> failingReads_;
  std::optional<std::size_t> writeLimit_;
  bool failCommits_ = false;
  std::size_t openOutputs_ = 0;
  std::size_t commits_ = 0;
};

}  // namespace zorbly
