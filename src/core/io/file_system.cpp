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

}  // namespace zorbly
