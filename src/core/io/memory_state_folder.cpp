#include "core/io/memory_state_folder.h"

namespace zorbly {

std::vector<std::string> MemoryStateFolder::List() {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files_) names.push_back(name);
  return names;
}

std::optional<std::vector<std::uint8_t>> MemoryStateFolder::Read(const std::string& name) {
  auto it = files_.find(name);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

bool MemoryStateFolder::Write(const std::string& name, std::span<const std::uint8_t> bytes) {
  if (failWrites_) return false;
  files_[name].assign(bytes.begin(), bytes.end());
  ++writes_;
  return true;
}

bool MemoryStateFolder::Remove(const std::string& name) {
  files_.erase(name);
  return true;
}

}  // namespace zorbly
