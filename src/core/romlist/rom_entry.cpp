#include "core/romlist/rom_entry.h"

namespace zorbly {

std::string JoinRomPath(const std::string& directory, std::string_view fileName, char separator) {
  std::string path;
  path.reserve(directory.size() + 1 + fileName.size());
  path.append(directory);
  path.push_back(separator);
  path.append(fileName);
  return path;
}

std::string RomEntryPath(const RomEntry& entry, char separator) {
  static const std::string kNoDirectory;
  return JoinRomPath(entry.directory ? *entry.directory : kNoDirectory, entry.fileName, separator);
}

}  // namespace zorbly
