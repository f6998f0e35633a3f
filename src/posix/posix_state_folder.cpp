#include "posix/posix_state_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zorbly {
namespace {

// Every missing folder on the way, the last ones private to the user.
bool MakeFolders(const std::string& path) {
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void SyncFolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string PosixStateFolder::FromEnvironment() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/zorbly";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/zorbly";
  return {};
}

std::vector<std::string> PosixStateFolder::List() {
  std::vector<std::string> names;
  if (path_.empty()) return names;
  DIR* folder = ::opendir(path_.c_str());
  if (folder == nullptr) return names;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    struct stat info {};
    if (::stat(PathOf(name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) names.push_back(name);
  }
  ::closedir(folder);
  return names;
}

std::optional<std::vector<std::uint8_t>> PosixStateFolder::Read(const std::string& name) {
  if (path_.empty()) return std::nullopt;
  FileError why = FileError::kNone;
  std::optional<WholeFile> file = ReadWholeFile(disk_, PathOf(name), kLargestStateFile, why);
  if (!file || file->overLimit) return std::nullopt;
  return std::move(file->bytes);
}

bool PosixStateFolder::Write(const std::string& name, std::span<const std::uint8_t> bytes) {
  if (path_.empty() || !MakeFolders(path_)) return false;
  return WriteWholeFile(disk_, PathOf(name), bytes) == FileError::kNone;
}

bool PosixStateFolder::Remove(const std::string& name) {
  if (path_.empty()) return true;
  if (::unlink(PathOf(name).c_str()) != 0 && errno != ENOENT) return false;
  SyncFolder(path_);
  return true;
}

}  // namespace zorbly
