#include "core/romlist/rom_entry.h"

#include "core/common/utf8_cut.h"

namespace zorbly {

std::string FitTitle(std::string_view text) {
  return std::string(CutAtCharacter(text.substr(0, text.find('\0')), kMaxTitleLength));
}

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
