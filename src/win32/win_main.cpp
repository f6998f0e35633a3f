// Zorbly.exe: runs the main window as a modal dialog; the program ends with it.
#include <windows.h>
#include <commctrl.h>

#include <memory>

#include "core/io/std_file_system.h"
#include "core/settings/ini_file_settings_store.h"
#include "win32/app/main_dialog.h"
#include "win32/app/wide_text.h"

namespace {

std::string FullPath(std::string_view name) {
  std::wstring wide = zorbly::win32::Widen(name);
  wchar_t buffer[MAX_PATH * 4];
  const DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(std::size(buffer)), buffer, nullptr);
  if (length == 0 || length >= std::size(buffer)) return {};
  return zorbly::win32::Narrow(std::wstring_view(buffer, length));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);

  zorbly::StdFileSystem fs;
  zorbly::app::MainWindowServices services;
  services.fs = &fs;
  services.openSettings = [&fs](const std::string& path) {
    return std::make_unique<zorbly::IniFileSettingsStore>(fs, path);
  };
  services.fullPath = FullPath;
  services.programName = "Zorbly";

  zorbly::win32::MainDialog dialog(instance, std::move(services), zorbly::win32::RealDialogs());
  dialog.RunModal();
  return 0;
}
