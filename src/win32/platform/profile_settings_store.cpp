#include "win32/platform/profile_settings_store.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "win32/platform/wide_text.h"

namespace zorbly::win32 {
namespace {

bool HasLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The profile functions take NUL-terminated strings; a key with a NUL in it
// would name another key.
bool UsableKey(std::string_view key) {
  return !key.empty() && !IsBlank(key.front()) && !IsBlank(key.back()) &&
         key.find('=') == std::string_view::npos && key.front() != '[' && key.front() != ';' &&
         !HasLineBreakOrNul(key);
}

}  // namespace

ProfileSettingsStore::ProfileSettingsStore(std::string path, std::string section)
    : path_(std::move(path)), section_(std::move(section)) {}

int ProfileSettingsStore::GetInt(std::string_view key, int defaultValue) {
  // Read as text and parsed here: GetPrivateProfileIntA wraps numbers past
  // 32 bits and takes signs, so "4294967295" would turn a check box off.
  constexpr std::string_view kMissing = "\x7F<missing>\x7F";
  const std::string value = GetString(key, kMissing, 64);
  if (value == kMissing) return defaultValue;
  long long number = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') break;
    number = number * 10 + (c - '0');
    if (number > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(number);
}

std::string ProfileSettingsStore::GetString(std::string_view key, std::string_view defaultValue,
                                            std::size_t size) {
  if (size == 0) return {};
  const std::string fallback(defaultValue.substr(0, defaultValue.find('\0')));
  if (!UsableKey(key)) return fallback.substr(0, size - 1);
  const std::string name(key);
  const DWORD capacity = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
  std::vector<char> buffer(capacity, '\0');
  const DWORD length = GetPrivateProfileStringA(section_.c_str(), name.c_str(), fallback.c_str(),
                                                buffer.data(), capacity, path_.c_str());
  // Some systems cut a value before a character that does not fit, and
  // count the bytes they left out.
  const std::size_t copied = std::min<std::size_t>(length, capacity - 1);
  return std::string(buffer.data(), strnlen(buffer.data(), copied));
}

bool ProfileSettingsStore::WriteString(std::string_view key, std::string_view value) {
  if (!UsableKey(key) || HasLineBreakOrNul(value)) return false;
  const std::string name(key);
  const std::string text(value);
  return WritePrivateProfileStringA(section_.c_str(), name.c_str(), text.c_str(), path_.c_str()) != 0;
}

std::string FullPathInCurrentDirectory(std::string_view name) {
  const std::string relative(name);
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetFullPathNameA(relative.c_str(), static_cast<DWORD>(buffer.size()),
                                          buffer.data(), nullptr);
    if (length == 0) break;
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(length + 1);
  }
  // The narrow call stops at MAX_PATH on some systems; the wide one does
  // not. Its answer goes back into the code page the narrow calls use.
  const std::wstring wideName = WideFromNarrow(relative);
  std::vector<wchar_t> wide(MAX_PATH);
  for (;;) {
    const DWORD length = GetFullPathNameW(wideName.c_str(), static_cast<DWORD>(wide.size()), wide.data(), nullptr);
    if (length == 0) return relative;
    if (length < wide.size()) {
      const int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(length), nullptr, 0, nullptr, nullptr);
      if (size <= 0) return relative;
      std::string narrow(static_cast<std::size_t>(size), '\0');
      WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(length), narrow.data(), size, nullptr, nullptr);
      return narrow;
    }
    wide.resize(length + 1);
  }
}

}  // namespace zorbly::win32
