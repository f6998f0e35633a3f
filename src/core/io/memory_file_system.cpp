#include "core/io/memory_file_system.h"

#include <algorithm>
#include <cstring>

namespace zorbly {
namespace {

class MemoryInputFile : public InputFile {
 public:
  MemoryInputFile(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                  std::optional<std::size_t> failAfter)
      : bytes_(std::move(bytes)), failAfter_(failAfter) {}

  std::optional<std::size_t> Read(std::span<std::uint8_t> buffer) override {
    std::size_t end = bytes_->size();
    if (failAfter_) {
      if (position_ >= *failAfter_ && position_ < end) return std::nullopt;
      end = std::min(end, *failAfter_);
    }
    const std::size_t count = position_ < end ? std::min(buffer.size(), end - position_) : 0;
    if (count != 0) std::memcpy(buffer.data(), bytes_->data() + position_, count);
    position_ += count;
    return count;
  }

  bool SeekTo(std::uint64_t position) override {
    if (position > bytes_->size()) return false;
    position_ = static_cast<std::size_t>(position);
    return true;
  }

  std::optional<std::uint64_t> Size() override { return bytes_->size(); }

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
  std::optional<std::size_t> failAfter_;
  std::size_t position_ = 0;
};

}  // namespace

class MemoryOutputFile : public OutputFile {
 public:
  MemoryOutputFile(MemoryFileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {
    ++fs_.openOutputs_;
  }
  ~MemoryOutputFile() override {
    if (!done_) --fs_.openOutputs_;
  }

  bool Write(std::span<const std::uint8_t> bytes) override {
    if (failed_ || done_) return false;
    if (fs_.writeLimit_ && bytes_.size() + bytes.size() > *fs_.writeLimit_) {
      failed_ = true;
      error_ = FileError::kNoSpace;
      return false;
    }
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return true;
  }

  bool Commit() override {
    if (done_) return !failed_;
    done_ = true;
    --fs_.openOutputs_;
    if (failed_ || fs_.failCommits_) {
      if (!failed_) error_ = FileError::kInputOutput;
      failed_ = true;
      return false;
    }
    fs_.files_[path_] = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes_));
    ++fs_.commits_;
    return true;
  }

  FileError Error() const override { return error_; }

 private:
  MemoryFileSystem& fs_;
  std::string path_;
  std::vector<std::uint8_t> bytes_;
  bool failed_ = false;
  bool done_ = false;
  FileError error_ = FileError::kUnknown;
};

void MemoryFileSystem::SetFile(const std::string& path, std::string_view contents) {
  SetFile(path, Bytes(contents.begin(), contents.end()));
}

void MemoryFileSystem::SetFile(const std::string& path, std::vector<std::uint8_t> contents) {
  files_[path] = std::make_shared<const Bytes>(std::move(contents));
}

std::optional<std::string> MemoryFileSystem::FileText(const std::string& path) const {
  const auto found = files_.find(path);
  if (found == files_.end()) return std::nullopt;
  return std::string(found->second->begin(), found->second->end());
}

std::optional<std::vector<std::uint8_t>> MemoryFileSystem::FileBytes(const std::string& path) const {
  const auto found = files_.find(path);
  if (found == files_.end()) return std::nullopt;
  return *found->second;
}

std::vector<std::string> MemoryFileSystem::FilePaths() const {
  std::vector<std::string> paths;
  for (const auto& [path, bytes] : files_) paths.push_back(path);
  return paths;
}

std::unique_ptr<InputFile> MemoryFileSystem::OpenRead(const std::string& linkPath) {
  const std::string& path = Resolve(linkPath);
  if (failingOpens_.count(path)) return Refuse(FileError::kPermissionDenied);
  if (directories_.count(path)) return Refuse(FileError::kIsDirectory);
  const auto found = files_.find(path);
  if (found == files_.end()) return Refuse(FileError::kNotFound);
  std::optional<std::size_t> failAfter;
  if (const auto failing = failingReads_.find(path); failing != failingReads_.end()) {
    failAfter = failing->second;
  }
  return std::make_unique<MemoryInputFile>(found->second, failAfter);
}

std::unique_ptr<OutputFile> MemoryFileSystem::CreateReplacing(const std::string& linkPath) {
  const std::string& path = Resolve(linkPath);
  if (failingOpens_.count(path)) return Refuse(FileError::kPermissionDenied);
  if (directories_.count(path)) return Refuse(FileError::kIsDirectory);
  if (path.empty()) return Refuse(FileError::kNotFound);
  return std::make_unique<MemoryOutputFile>(*this, path);
}

}  // namespace zorbly
