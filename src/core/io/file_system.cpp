#include "core/io/file_system.h"

#include <filesystem>
#include <system_error>

namespace zorbly {

bool FileSystem::SameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code error;
  const bool same = std::filesystem::equivalent(std::filesystem::path(a), std::filesystem::path(b), error);
  return !error && same;
}

bool FileSystem::IsRegularFile(const std::string& path) {
  if (path.empty()) return false;
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::path(path), error) && !error;
}

}  // namespace zorbly
