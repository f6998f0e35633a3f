/*
 * Keeps small state files in one folder and reaches them through Windows' wide-character calls on
 * UTF-8 names. Reads and writes go through the whole-file helpers on a Win32FileSystem; List and
 * Remove call the system directly. With an empty path, nothing is listed or read, writes fail and
 * removals report success.
 */
#include "win32/platform/win32_state_folder.h"

#include <windows.h>

#include "win32/platform/wide_text.h"

namespace zorbly::win32 {
namespace {

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Every missing folder on the way.
bool MakeFolders(const std::wstring& path) {
  // Each separator, and the end of the path, ends a prefix to make: for C:\A\B the prefixes are
  // C:, C:\A and C:\A\B, and C: is skipped.
  for (std::size_t at = 0; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != L'\\' && path[at] != L'/') continue;
    const std::wstring part = path.substr(0, at);
    // A drive ("C:") or a share's first parts exist or cannot be made.
    if (part.empty() || part.back() == L':' || IsFolder(part)) continue;
    if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      // A parent that can't be made is let pass; only the last folder, and the check below, decide
      // the result.
      if (at == path.size()) return false;
    }
  }
  return IsFolder(path);
}

}  // namespace

std::string Win32StateFolder::FromEnvironment() {
  wchar_t buffer[MAX_PATH * 2];
  const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, static_cast<DWORD>(std::size(buffer)));
  // Zero means the variable is unset; a length as large as the buffer is the size it would have
  // needed.
  if (length == 0 || length >= std::size(buffer)) return {};
  return Utf8FromWide(std::wstring_view(buffer, length)) + "\\Zorbly";
}

std::vector<std::string> Win32StateFolder::List() {
  std::vector<std::string> names;
  if (path_.empty()) return names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((WideFromNarrow(path_) + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    // Folders, including . and .., are left out of the list.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(Utf8FromWide(found.cFileName));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

std::optional<std::vector<std::uint8_t>> Win32StateFolder::Read(const std::string& name) {
  if (path_.empty()) return std::nullopt;
  FileError why = FileError::kNone;
  std::optional<WholeFile> file = ReadWholeFile(disk_, PathOf(name), kLargestStateFile, why);
  // A file over kLargestStateFile reads as absent, like a missing one.
  if (!file || file->overLimit) return std::nullopt;
  return std::move(file->bytes);
}

bool Win32StateFolder::Write(const std::string& name, std::span<const std::uint8_t> bytes) {
  // The folder and its parents are made on every write, so a deleted folder comes back.
  if (path_.empty() || !MakeFolders(WideFromNarrow(path_))) return false;
  return WriteWholeFile(disk_, PathOf(name), bytes) == FileError::kNone;
}

bool Win32StateFolder::Remove(const std::string& name) {
  if (path_.empty()) return true;
  // A file already gone counts as removed.
  return DeleteFileW(WideFromNarrow(PathOf(name)).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace zorbly::win32
