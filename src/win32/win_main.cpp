// Zorbly.exe: runs the main window as a modal dialog; the program ends with it.
#include <windows.h>
#include <commctrl.h>

#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "win32/app/main_dialog.h"
#include "win32/app/wide_text.h"

#ifdef ZORBLY_HAVE_WIN32_PLATFORM
#include "console_loader.h"
#include "core/app/download_service.h"
#include "core/app/session_console_tools.h"
#include "win32/platform/cable_choice.h"
#include "win32/platform/profile_settings_store.h"
#include "win32/platform/system_clock.h"
#include "win32/platform/usb_cable_channels.h"
#include "win32/platform/win32_file_system.h"
#include "win32/platform/win32_state_folder.h"
#else
#include "core/io/std_file_system.h"
#include "core/settings/ini_file_settings_store.h"
#endif

namespace {

// Returns an empty string when the name can't be resolved or its full form fills the buffer.
std::string FullPath(std::string_view name) {
  std::wstring wide = zorbly::win32::Widen(name);
  wchar_t buffer[MAX_PATH * 4];
  const DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(std::size(buffer)), buffer, nullptr);
  if (length == 0 || length >= std::size(buffer)) return {};
  return zorbly::win32::Narrow(std::wstring_view(buffer, length));
}

// The executable's base name without its extension, as message captions use it.
std::string ProgramName() {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
  // A length that fills the buffer means the path was cut short; it is treated as empty, which
  // falls back to "Zorbly".
  std::wstring name(path, length < std::size(path) ? length : 0);
  // With no separator, npos + 1 wraps to 0 and the whole name stays.
  name = name.substr(name.find_last_of(L"\\/") + 1);
  // A dot at position 0 is kept, so a name such as ".exe" is not emptied.
  if (const auto dot = name.find_last_of(L'.'); dot != std::wstring::npos && dot > 0) name.resize(dot);
  return name.empty() ? "Zorbly" : zorbly::win32::Narrow(name);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // Registers the common control classes the dialogs use, including up-down and progress.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);

  zorbly::app::MainWindowServices services;
#ifdef ZORBLY_HAVE_WIN32_PLATFORM
  zorbly::win32::Win32FileSystem fs;
  services.openSettings = [](const std::string& path) {
    return std::make_unique<zorbly::win32::ProfileSettingsStore>(path);
  };
  // The USB cable, unless `--cable tcp:HOST:PORT` or ZORBLY_CABLE names a cable server.
  std::vector<std::string> arguments;
  int count = 0;
  if (LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count)) {
    // The first word is the program's own path and is skipped.
    for (int i = 1; i < count; ++i) arguments.push_back(zorbly::win32::Narrow(words[i]));
    LocalFree(words);
  }
  std::string cableError;
  zorbly::win32::SystemClock clock;
  std::unique_ptr<zorbly::cable::CableChannels> channels =
      zorbly::win32::CreateChosenCable(arguments, clock, cableError);
  if (!channels) {
    MessageBoxW(nullptr, zorbly::win32::Widen(cableError).c_str(), zorbly::win32::Widen(zorbly::kOwnCaption).c_str(),
                MB_OK | MB_ICONERROR);
    // Without a cable the program stops with exit code 2, after naming the reason.
    return 2;
  }
  // One state folder serves as the journal store for both the download service and the cartridge
  // tools.
  zorbly::win32::Win32StateFolder journals;
  zorbly::app::CableDownloadService downloads(
      *channels, clock, fs, std::span<const std::uint8_t>(zorbly::ConsoleLoader, zorbly::ConsoleLoaderSize),
      &journals);
  services.download = [&downloads](const std::string& outputPath, zorbly::cable::DownloadStatus& status,
                                   const zorbly::app::DownloadChoices& choices,
                                   const zorbly::cable::AskQuestion& ask) {
    return downloads.Download(outputPath, status, choices, ask);
  };
  // The cartridge tools: the same cable, loader session and status windows.
  std::unique_ptr<zorbly::app::SessionConsoleTools> tools;
  services.consoleTools = [&](zorbly::console::ToolStatus& status) -> zorbly::app::ConsoleTools* {
    // The tools are made once, on first use, and bound to the status passed that first time; later
    // calls reuse them.
    if (!tools) {
      tools = std::make_unique<zorbly::app::SessionConsoleTools>(
          *channels, clock, fs, std::span<const std::uint8_t>(zorbly::ConsoleLoader, zorbly::ConsoleLoaderSize),
          status, zorbly::app::ConsoleToolOptions{.journals = &journals});
    }
    return tools.get();
  };
#else
  zorbly::StdFileSystem fs;
  services.openSettings = [&fs](const std::string& path) {
    return std::make_unique<zorbly::IniFileSettingsStore>(fs, path);
  };
#endif
  services.fs = &fs;
  services.fullPath = FullPath;
  services.programName = ProgramName();

  zorbly::win32::MainDialog dialog(instance, std::move(services), zorbly::win32::RealDialogs());
  dialog.RunModal();
  // The program always exits with 0 once the main window closes.
  return 0;
}
