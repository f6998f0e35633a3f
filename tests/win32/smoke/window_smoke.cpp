// Starts Zorbly.exe in a fresh folder whose saved list names a few ROMs,
// checks the window from outside (as another program sees it), and keeps
// screenshots of it collapsed and expanded:
//   window_smoke ZORBLY_EXE ARTIFACT_DIR
// Exits 0 when every check passed.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/png/png_file.h"

namespace {

int failures = 0;

// Prints one line per check and flushes it at once, so every result already reached stays in the
// log even if the run is killed later. A failure is only counted and never stops the run.
void Check(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  std::fflush(stdout);
  if (!ok) ++failures;
}

// Arguments may come as Unix paths from the build; Wine maps / to Z:.
std::wstring WindowsPath(const char* path) {
  // For example, "/tmp/out" becomes "Z:\tmp\out". A path that already starts with a drive letter
  // keeps it and only has its slashes turned.
  std::string text(path);
  if (!text.empty() && text[0] == '/') text = "Z:" + text;
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  // With -1 as the source length, the count includes the terminating zero, so the buffer has room
  // for it and the resize below cuts it off again.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), length);
  wide.resize(wide.size() - 1);
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  // Same pattern as WindowsPath in the other direction: the count includes the terminator, which
  // the resize drops.
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text.data(), length, nullptr, nullptr);
  text.resize(text.size() - 1);
  return text;
}

bool WriteFile(const std::wstring& path, const std::string& bytes) {
  // CREATE_ALWAYS replaces any existing file, and no other opener may share it while it is open.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // The leading :: picks the Win32 call, not this function of the same name.
  const BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  // True only when the whole buffer was written.
  return ok && written == bytes.size();
}

std::string ReadFileText(const std::wstring& path) {
  // A missing or unopenable file yields an empty string, which fails the callers' size and find
  // checks.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  // One read of at most 65536 bytes; the text is then cut to the bytes actually read.
  std::string text(65536, '\0');
  DWORD read = 0;
  ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr);
  CloseHandle(file);
  text.resize(read);
  return text;
}

// Builds a minimal iNES file: the four-byte magic, twelve zero header bytes, then dataBytes copies
// of fill. Example: InesRom(40960, 40) is 16 + 40960 = 40976 bytes.
std::string InesRom(size_t dataBytes, char fill) {
  std::string rom("NES\x1a", 4);
  rom.append(12, '\0');
  rom.append(dataBytes, fill);
  return rom;
}

// Search state for the EnumWindows callbacks. process and window are set by aggregate
// initialisation, and window starts null and receives the result. The caption must match exactly,
// a control of 0 skips the control test, and a null other excludes nothing.
struct Found {
  DWORD process;
  HWND window;
  const wchar_t* caption = L"Zorbly-Quellcord 1.1";
  int control = 0;  // set: the window has a control of this id
  HWND other = nullptr;  // set: a window other than this one
};

// Stops the enumeration by returning FALSE at the first visible window of the started process that
// matches the caption and passes the optional control and exclusion tests. Captions are read into
// 64 characters, so a longer caption is cut and never matches.
BOOL CALLBACK FindMain(HWND window, LPARAM data) {
  auto* found = reinterpret_cast<Found*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t caption[64] = {};
  GetWindowTextW(window, caption, 64);
  if (process == found->process && std::wstring(caption) == found->caption && IsWindowVisible(window) &&
      (!found->control || GetDlgItem(window, found->control)) && window != found->other) {
    found->window = window;
    return FALSE;
  }
  return TRUE;
}

// Declared ahead so that Screenshot can call it.
bool ScreenshotRect(const RECT& outer, const std::wstring& path);

// Matches any visible window of the started process with the standard tooltip class, compared
// without regard to case. The caption and the other Found fields play no part here.
BOOL CALLBACK FindTooltip(HWND window, LPARAM data) {
  auto* found = reinterpret_cast<Found*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (process == found->process && _wcsicmp(name, L"tooltips_class32") == 0 && IsWindowVisible(window)) {
    found->window = window;
    return FALSE;
  }
  return TRUE;
}

// Copies the window's screen area into a PNG.
bool Screenshot(HWND window, const std::wstring& path) {
  // The copy is taken from the screen, so anything covering the window would appear in it.
  // Bringing the window forward, forcing a full repaint of its children and frame, and waiting
  // half a second lets the capture show the window's own pixels.
  SetForegroundWindow(window);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
  Sleep(500);
  RECT outer{};
  GetWindowRect(window, &outer);
  return ScreenshotRect(outer, path);
}

// Copies a screen area into a PNG.
bool ScreenshotRect(const RECT& outer, const std::wstring& path) {
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  // An empty or inverted rectangle produces no file.
  if (width <= 0 || height <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height makes a top-down DIB, so the first row in memory is the top of the screen
  // area.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, outer.left, outer.top, SRCCOPY);
  // Makes sure the blit has finished before the bits are read directly.
  GdiFlush();
  std::vector<std::uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  const auto* pixels = static_cast<const std::uint8_t*>(bits);
  // The 32-bit DIB stores each pixel as blue, green, red and an unused byte. The loop reorders
  // them into packed RGB, three bytes per pixel.
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    rgb[i * 3 + 0] = pixels[i * 4 + 2];
    rgb[i * 3 + 1] = pixels[i * 4 + 1];
    rgb[i * 3 + 2] = pixels[i * 4 + 0];
  }
  // The original bitmap is selected back in before this one is deleted.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return zorbly::png::WritePngFile(Utf8(path), width, height, rgb);
}

std::vector<std::wstring> ListTexts(HWND list) {
  std::vector<std::wstring> texts;
  // When the count is zero or LB_ERR (negative), the loop does not run and the result is empty.
  const auto count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    // The wide message: the system copies the text across processes.
    const auto length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    // A negative length is treated as zero, and one extra slot holds the terminator.
    std::wstring text(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    // Cuts the string at the first zero so that it holds only the item text.
    text.resize(wcslen(text.c_str()));
    texts.push_back(text);
  }
  return texts;
}

std::wstring TextOf(HWND window) {
  wchar_t text[256] = {};
  // Reads another process's control; text longer than 255 characters comes back cut.
  SendMessageW(window, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 marks wrong usage, apart from 1 for failed checks.
  if (argc != 3) {
    std::fprintf(stderr, "usage: window_smoke ZORBLY_EXE ARTIFACT_DIR\n");
    return 2;
  }
  const std::wstring exe = WindowsPath(argv[1]);
  const std::wstring artifacts = WindowsPath(argv[2]);
  // The result is ignored, so a folder that already exists is reused.
  CreateDirectoryW(artifacts.c_str(), nullptr);

  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  // The folder name holds a space and this process's id, so separate runs get separate folders and
  // the program must cope with a space in its paths.
  const std::wstring work = std::wstring(temp) + L"zorbly smoke " + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(work.c_str(), nullptr);

  // The names include non-ASCII letters and a bracketed tag. The sizes are 40, 128, 24 and 256
  // KiB; the second one is the "128k" expected later.
  const std::vector<std::pair<std::wstring, size_t>> roms = {
      {L"Star Quest.nes", 40960}, {L"Caf\u00e9 Racer.nes", 131072}, {L"\u30b2\u30fc\u30e0.nes", 24576},
      {L"Mole Patrol (E).nes", 262144}};
  std::string saved;
  for (const auto& [name, size] : roms) {
    // The fill byte is the size in KiB, for example 131072 >> 10 = 128, so each ROM's body
    // differs.
    Check(WriteFile(work + L"\\" + name, InesRom(size, static_cast<char>(size >> 10))), "ROM written");
    // The saved list holds full UTF-8 paths, one per line, each ending in CRLF.
    saved += Utf8(work + L"\\" + name) + "\r\n";
  }
  Check(WriteFile(work + L"\\saved.txt", saved), "saved list written");
  // Exactly 192 bytes, so the later check that out.GBA exceeds 192 bytes needs more in the output
  // than this image alone.
  Check(WriteFile(work + L"\\Korvatine.GBA", std::string(192, '\x2e')), "emulator image written");
  // The famicart key is not written here, so finding it after the run shows that the program wrote
  // the file itself.
  Check(WriteFile(work + L"\\zorbly.ini",
                  "[config]\r\nsavelist=1\r\nautonumber=1\r\nusedownload=1\r\noutputfile=out.GBA\r\n"),
        "settings written");

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // The path is quoted because it may hold spaces. CreateProcessW may write into the command-line
  // buffer, so a mutable string is passed.
  std::wstring commandLine = L"\"" + exe + L"\"";
  // The work folder becomes the program's current directory, so out.GBA and zorbly.ini are
  // resolved there.
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, work.c_str(), &startup,
                      &process)) {
    std::printf("FAILED: cannot start %s (error %lu)\n", Utf8(exe).c_str(), GetLastError());
    return 1;
  }
  // Waits up to 10 s for the program's first idle, then polls up to 200 times at 100 ms, 20 s in
  // all.
  WaitForInputIdle(process.hProcess, 10000);
  Found found{process.dwProcessId, nullptr};
  for (int i = 0; i < 200 && !found.window; ++i) {
    EnumWindows(FindMain, reinterpret_cast<LPARAM>(&found));
    if (!found.window) Sleep(100);
  }
  Check(found.window != nullptr, "main window appears");
  if (!found.window) {
    // With no window, no later check can run, so the process is ended rather than left behind.
    TerminateProcess(process.hProcess, 1);
    return 1;
  }
  HWND window = found.window;
  HWND list = GetDlgItem(window, 1000);
  const auto texts = ListTexts(list);
  std::printf("list holds %zu entries:\n", texts.size());
  for (const auto& text : texts) std::printf("  %s\n", Utf8(text).c_str());
  Check(texts.size() == roms.size(), "every ROM of the saved list is listed");
  // The first title is the first file name without its .nes extension.
  Check(!texts.empty() && texts[0] == L"Star Quest", "titles come from the file names");
  Check(TextOf(GetDlgItem(window, 1043)) == L"More >>", "starts collapsed");
  Check(Screenshot(window, artifacts + L"\\window-collapsed.png"), "collapsed screenshot");
  {
    RECT outer{};
    GetWindowRect(window, &outer);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // This is the offset between the window's centre and the work area's centre. Integer halving
    // can make it one off, hence the one-pixel tolerance. Example: left 100 and right 401 give
    // 250.
    const int dx = (outer.left + outer.right) / 2 - (work.left + work.right) / 2;
    const int dy = (outer.top + outer.bottom) / 2 - (work.top + work.bottom) / 2;
    Check(dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1, "opens in the middle of the screen");

    // Resting the mouse on the add button names its action.
    RECT add{};
    GetWindowRect(GetDlgItem(window, 1002), &add);
    SetForegroundWindow(window);
    SetCursorPos((add.left + add.right) / 2, (add.top + add.bottom) / 2);
    Sleep(100);
    // Two moves one pixel apart give the program a mouse move over the button.
    SetCursorPos((add.left + add.right) / 2 + 1, (add.top + add.bottom) / 2);
    Found tip{process.dwProcessId, nullptr};
    // Waits up to 4 s for the tip to appear.
    for (int i = 0; i < 40 && !tip.window; ++i) {
      Sleep(100);
      EnumWindows(FindTooltip, reinterpret_cast<LPARAM>(&tip));
    }
    Check(tip.window != nullptr, "the add button's tooltip shows");
    if (tip.window) {
      // The window and its tooltip together.
      RECT shot = outer;
      RECT tipRect{};
      GetWindowRect(tip.window, &tipRect);
      // The tip may lie outside the window, so the shot covers the smallest rectangle that holds
      // both.
      UnionRect(&shot, &shot, &tipRect);
      Check(ScreenshotRect(shot, artifacts + L"\\add-tooltip.png"), "tooltip screenshot");
    }
    // Moves the mouse into the corner so it no longer rests on the button.
    SetCursorPos(0, 0);
  }

  RECT collapsed{};
  GetWindowRect(window, &collapsed);
  // Sent, not posted, so the click has been handled before GetWindowRect reads the new size.
  SendMessageW(GetDlgItem(window, 1043), BM_CLICK, 0, 0);
  RECT expanded{};
  GetWindowRect(window, &expanded);
  // Exact: any width other than double the collapsed width fails.
  Check(expanded.right - expanded.left == 2 * (collapsed.right - collapsed.left), "More >> doubles the width");
  Check(TextOf(GetDlgItem(window, 1043)) == L"<< Hide", "button reads << Hide");

  // Setting the selection by message sends no change notification, so the command the list would
  // send is delivered by hand. Index 1 is the Café Racer file of 131072 bytes.
  SendMessageW(list, LB_SETCURSEL, 1, 0);
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(1000, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
  Check(TextOf(GetDlgItem(window, 1023)) == L"Caf\u00e9 Racer", "selected entry's title in the panel");
  Check(TextOf(GetDlgItem(window, 1035)) == L"128k", "selected entry's size");
  Check(Screenshot(window, artifacts + L"\\window-expanded.png"), "expanded screenshot");

  // Build with the download on: there is no cable here, so the download
  // says so and the window stays usable.
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(1020, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, 1020)));
  // The build command is posted, so this process is not held while the program shows its box. The
  // box is then found by its own caption, polling as before.
  Found box{process.dwProcessId, nullptr, L"Zorbly for Quellcord"};
  for (int i = 0; i < 200 && !box.window; ++i) {
    EnumWindows(FindMain, reinterpret_cast<LPARAM>(&box));
    if (!box.window) Sleep(100);
  }
  Check(box.window != nullptr, "missing cable is reported");
  if (box.window) {
    Check(TextOf(GetDlgItem(box.window, 0xFFFF)) == L"Could not find Quellcord USB !!", "cable message text");
    Check(Screenshot(box.window, artifacts + L"\\cable-missing.png"), "message screenshot");
    // Answers the box as if OK were pressed, then waits up to 5 s for it to close.
    PostMessageW(box.window, WM_COMMAND, IDOK, 0);
    for (int i = 0; i < 50 && IsWindow(box.window); ++i) Sleep(100);
  }
  Sleep(500);
  DWORD exited = 0;
  // An exit code of STILL_ACTIVE means the process has not ended.
  Check(GetExitCodeProcess(process.hProcess, &exited) && exited == STILL_ACTIVE, "program still runs");
  Check(IsWindowEnabled(window) != FALSE, "window takes input again");
  Check(ReadFileText(work + L"\\out.GBA").size() > 192, "image was built");

  // The cartridge tools from the system menu: without a cable the read on
  // opening says so, and the dialog stays until closed.
  PostMessageW(window, WM_SYSCOMMAND, 0x120, 0);
  // Requiring control 1101 separates the tools dialog from any box with the same caption.
  Found tools{process.dwProcessId, nullptr, L"Zorbly", 1101};
  for (int i = 0; i < 100 && !tools.window; ++i) {
    EnumWindows(FindMain, reinterpret_cast<LPARAM>(&tools));
    if (!tools.window) Sleep(100);
  }
  Check(tools.window != nullptr, "the cartridge tools open from the system menu");
  if (tools.window) {
    // The tools' own message, under the program's own caption.
    // The dialog has the same caption: the box is the other window.
    Found missing{process.dwProcessId, nullptr, L"Zorbly", 0, tools.window};
    for (int i = 0; i < 100 && !missing.window; ++i) {
      EnumWindows(FindMain, reinterpret_cast<LPARAM>(&missing));
      if (!missing.window) Sleep(100);
    }
    Check(missing.window != nullptr, "the tools report the missing cable");
    if (missing.window) {
      PostMessageW(missing.window, WM_COMMAND, IDOK, 0);
      for (int i = 0; i < 50 && IsWindow(missing.window); ++i) Sleep(100);
    }
    Sleep(300);
    Check(TextOf(GetDlgItem(tools.window, 1101)) == L"The cartridge has not been read.", "no stale description");
    Check(Screenshot(tools.window, artifacts + L"\\cartridge-tools.png"), "tools screenshot");
    // Closes the dialog the way Escape would, then gives it 5 s to go.
    PostMessageW(tools.window, WM_COMMAND, IDCANCEL, 0);
    for (int i = 0; i < 50 && IsWindow(tools.window); ++i) Sleep(100);
    Check(!IsWindow(tools.window), "the tools close");
  }

  PostMessageW(window, WM_CLOSE, 0, 0);
  const bool ended = WaitForSingleObject(process.hProcess, 10000) == WAIT_OBJECT_0;
  Check(ended, "the program ends with its window");
  // Starts at 1 so that a failed GetExitCodeProcess cannot pass as 0.
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  Check(ended && exitCode == 0, "exit code 0");
  // A program still running is ended so that no process is left behind.
  if (!ended) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Read after the process has ended, so the file holds what the program wrote on close.
  const std::string ini = ReadFileText(work + L"\\zorbly.ini");
  Check(ini.find("autonumber=1") != std::string::npos && ini.find("famicart=") != std::string::npos,
        "settings written at start and close");
  // Exits with 0 only when every check passed.
  return failures == 0 ? 0 : 1;
}
