#pragma once
// The cartridge-tools dialog seen from outside: its controls, its file
// dialogs and the boxes its tools answer with.
#include <windows.h>

#include <string>

#include "outside_window.h"

namespace outside {

constexpr int kToolsInfo = 1101;
constexpr int kToolsDump = 1103;
constexpr int kToolsBackup = 1105;
constexpr int kToolsRestore = 1106;
constexpr UINT kToolsCommand = 0x120;
constexpr const wchar_t* kToolsCaption = L"Zorbly";

// Answers the file dialog captioned `caption` with `path`; false when it
// never came.
inline bool AnswerFileDialog(DWORD process, const wchar_t* caption, const std::wstring& path, const std::wstring& shot) {
  HWND dialog = WaitForWindow(process, caption, L"", 20000);
  if (!dialog || !FileNameBox(dialog)) return false;
  SendMessageW(FileNameBox(dialog), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
  if (!shot.empty()) Screenshot(dialog, shot);
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  for (int i = 0; i < 100 && IsWindow(dialog); ++i) Sleep(100);
  return !IsWindow(dialog);
}

// The result box of a tool: its text, after a screenshot; it is closed.
// The box a tool answers with: captioned as the tools dialog, without its
// description.
inline HWND WaitForAnswerBox(DWORD process, int timeoutMs) {
  struct Wanted {
    DWORD process;
    HWND found = nullptr;
  } wanted{process};
  for (int waited = 0; waited <= timeoutMs && !wanted.found; waited += 50) {
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
          auto* w = reinterpret_cast<Wanted*>(data);
          DWORD pid = 0;
          GetWindowThreadProcessId(window, &pid);
          if (pid != w->process || !IsWindowVisible(window) || TextOf(window) != kToolsCaption ||
              GetDlgItem(window, kToolsInfo)) {
            return TRUE;
          }
          w->found = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&wanted));
    if (!wanted.found) Sleep(50);
  }
  return wanted.found;
}

// True when `upper` lies above `lower` in the z-order of top-level windows.
inline bool Above(HWND upper, HWND lower) {
  for (HWND at = GetTopWindow(nullptr); at; at = GetWindow(at, GW_HWNDNEXT)) {
    if (at == upper) return true;
    if (at == lower) return false;
  }
  return false;
}

inline std::wstring ToolAnswer(DWORD process, const std::wstring& shot, int timeoutMs) {
  HWND box = WaitForAnswerBox(process, timeoutMs);
  if (!box) return L"";
  const std::wstring text = TextOf(GetDlgItem(box, 0xFFFF));
  Screenshot(box, shot);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  for (int i = 0; i < 50 && IsWindow(box); ++i) Sleep(100);
  return text;
}

}  // namespace outside
