#pragma once
// Looking at another program's windows from outside, as a user (or a screen
// reader) does: finding them by caption, reading their controls, and
// keeping screenshots of them.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/png/png_file.h"

namespace outside {

inline int failures = 0;

inline void Check(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  std::fflush(stdout);
  if (!ok) ++failures;
}

// Arguments may come as Unix paths from the build; Wine maps / to Z:.
inline std::wstring WindowsPath(const char* path) {
  std::string text(path);
  if (!text.empty() && text[0] == '/') text = "Z:" + text;
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), length);
  wide.resize(wide.size() - 1);
  return wide;
}

inline std::string Utf8(const std::wstring& wide) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text.data(), length, nullptr, nullptr);
  text.resize(text.size() - 1);
  return text;
}

inline bool WriteBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

inline std::string ReadBytes(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char block[65536];
  DWORD read = 0;
  while (ReadFile(file, block, sizeof block, &read, nullptr) && read > 0) bytes.append(block, read);
  CloseHandle(file);
  return bytes;
}

inline std::wstring TextOf(HWND window) {
  wchar_t text[512] = {};
  SendMessageW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
  return text;
}

// A visible top-level window of `process` with this caption (and, when
// `control` is set, a control of that id); or, with an empty caption, a
// message box (dialog class) whose text is `message`.
struct Search {
  DWORD process;
  std::wstring caption;
  std::wstring message;
  int control = 0;
  HWND found = nullptr;
};

inline BOOL CALLBACK Match(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != search->process || !IsWindowVisible(window)) return TRUE;
  const bool match = search->message.empty() ? TextOf(window) == search->caption
                                             : TextOf(GetDlgItem(window, 0xFFFF)) == search->message;
  if (!match || (search->control && !GetDlgItem(window, search->control))) return TRUE;
  search->found = window;
  return FALSE;
}

inline HWND WaitForWindow(DWORD process, const std::wstring& caption, const std::wstring& message, int timeoutMs,
                          int control = 0) {
  Search search{process, caption, message, control};
  for (int waited = 0; waited <= timeoutMs && !search.found; waited += 50) {
    EnumWindows(Match, reinterpret_cast<LPARAM>(&search));
    if (!search.found) Sleep(50);
  }
  return search.found;
}

// The window program under test, started on the cable server's port in
// `folder`; Stop ends it however it is, End waits for it to end by itself.
struct Program {
  PROCESS_INFORMATION process{};
  DWORD id = 0;

  bool Start(const std::wstring& exe, const std::wstring& port, const std::wstring& folder) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::wstring commandLine = L"\"" + exe + L"\" --cable tcp:127.0.0.1:" + port;
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, &process)) {
      std::printf("FAILED: cannot start %s (error %lu)\n", Utf8(exe).c_str(), GetLastError());
      return false;
    }
    id = process.dwProcessId;
    WaitForInputIdle(process.hProcess, 10000);
    return true;
  }
  int Stop(int status) {
    TerminateProcess(process.hProcess, 1);
    Close();
    return status;
  }
  bool End(int timeoutMs) {
    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) return false;
    Close();
    return true;
  }

 private:
  void Close() {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    process = {};
  }
};

// A file dialog's name box, whichever of the two templates shows it.
inline HWND FileNameBox(HWND dialog) {
  for (int id : {1148, 1152}) {
    if (HWND box = GetDlgItem(dialog, id)) return box;
  }
  return nullptr;
}

// Copies the window's screen area into a PNG.
inline bool Screenshot(HWND window, const std::wstring& path, int settleMs = 300) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
  Sleep(settleMs);
  RECT outer{};
  GetWindowRect(window, &outer);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  if (width <= 0 || height <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, outer.left, outer.top, SRCCOPY);
  GdiFlush();
  std::vector<std::uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  const auto* pixels = static_cast<const std::uint8_t*>(bits);
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    rgb[i * 3 + 0] = pixels[i * 4 + 2];
    rgb[i * 3 + 1] = pixels[i * 4 + 1];
    rgb[i * 3 + 2] = pixels[i * 4 + 0];
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return zorbly::png::WritePngFile(Utf8(path), width, height, rgb);
}

}  // namespace outside
