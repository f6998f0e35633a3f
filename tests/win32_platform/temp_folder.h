#pragma once
// A fresh folder for one test, under the system's temporary folder, whose
// name holds a space and a non-ASCII letter so every path the tests build
// has both. Files are made and read with the system's own calls, apart
// from the code under test.

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "win32/platform/wide_text.h"

namespace zorbly::win32::testing {

class TempFolder {
 public:
  TempFolder() {
    wchar_t base[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, base);
    path_ = std::filesystem::path(std::wstring(base, length)) /
            (L"zorbly plätform " + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(next_++));
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    // Read-only files left by a test would stop the removal.
    std::filesystem::recursive_directory_iterator it(path_, ignored), end;
    for (; it != end; it.increment(ignored)) SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }
  // The UTF-8 path of `name` inside the folder, with backslashes.
  std::string Utf8(const std::wstring& name = L"") const {
    return Utf8FromWide((name.empty() ? path_ : path_ / name).wstring());
  }

  std::vector<std::wstring> Names() const {
    std::vector<std::wstring> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.push_back(entry.path().filename().wstring());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  static inline int next_ = 0;
  std::filesystem::path path_;
};

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace zorbly::win32::testing
