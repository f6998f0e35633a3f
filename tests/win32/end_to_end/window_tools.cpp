// Zorbly.exe's cartridge tools against the virtual console behind a cable
// server, as a user works them: an image is downloaded first (so the map
// has something to show), then "Cartridge tools..." from the system menu
// shows the cartridge's map, Backup... keeps the save in a file and Dump...
// reads the cartridge into one. Screenshots of each step go to ARTIFACT_DIR:
//   window_tools ZORBLY_EXE ARTIFACT_DIR PORT CART_FILE
// The server keeps the console's save in CART_FILE.sav.
#include <windows.h>

#include <string>
#include <vector>

#include "end_to_end_run.h"
#include "outside_window.h"
#include "tools_window.h"

using namespace outside;

namespace {

constexpr int kBuild = 1020;

}  // namespace

int main(int argc, char** argv) {
  EndToEndRun run;
  if (!StartEndToEndRun(argc, argv, "window_tools", L"zorbly window tools", run)) return 2;
  const std::wstring& exe = run.exe;
  const std::wstring& artifacts = run.artifacts;
  const std::wstring& port = run.port;
  const std::wstring& cartFile = run.cartFile;
  const std::wstring& work = run.work;
  // Process ids repeat under Wine: files of an earlier run would make the
  // save dialogs ask before replacing them.
  for (const wchar_t* name : {L"game.sav", L"cart.gba"}) DeleteFileW((work + L"\\" + name).c_str());
  std::string saved;
  unsigned seed = 1;
  for (const wchar_t* name : {L"Star Quest.nes", L"Mole Patrol.nes"}) {
    Check(WriteBytes(work + L"\\" + name, InesRom(131072, seed++)), "ROM written");
    saved += Utf8(work + L"\\" + name) + "\r\n";
  }
  Check(WriteBytes(work + L"\\saved.txt", saved), "saved list written");
  std::string emulator(8192, '\0');
  for (size_t i = 0; i < emulator.size(); ++i) emulator[i] = static_cast<char>(i * 7 + 3);
  emulator.replace(0, 4, "\xFE\xFF\xFF\xEA", 4);
  Check(WriteBytes(work + L"\\Korvatine.GBA", emulator), "emulator image written");
  Check(WriteBytes(work + L"\\zorbly.ini", "[config]\r\nsavelist=1\r\nusedownload=1\r\noutputfile=out.GBA\r\n"),
        "settings written");

  Program program;
  if (!program.Start(exe, port, work)) return 1;
  const DWORD id = program.id;
  auto stop = [&](int status) { return program.Stop(status); };
  HWND window = WaitForWindow(id, kMainCaption, L"", 20000);
  Check(window != nullptr, "main window appears");
  if (!window) return stop(1);

  // An image on the cartridge first.
  PostMessageW(GetDlgItem(window, kBuild), BM_CLICK, 0, 0);
  HWND done = WaitForWindow(id, L"", L"Done!", 120000);
  Check(done != nullptr, "the image is downloaded");
  if (!done) return stop(1);
  PostMessageW(done, WM_COMMAND, IDOK, 0);
  for (int i = 0; i < 50 && IsWindow(done); ++i) Sleep(100);

  // The tools: the map as soon as the cartridge is read.
  PostMessageW(window, WM_SYSCOMMAND, kToolsCommand, 0);
  HWND tools = WaitForWindow(id, kToolsCaption, L"", 20000, kToolsInfo);
  Check(tools != nullptr, "the cartridge tools open from the system menu");
  if (!tools) return stop(1);
  std::wstring info;
  for (int i = 0; i < 600; ++i) {
    info = TextOf(GetDlgItem(tools, kToolsInfo));
    if (info.rfind(L"Cartridge:", 0) == 0) break;
    Sleep(100);
  }
  std::printf("cartridge description:\n%s\n", Utf8(info).c_str());
  Check(info.rfind(L"Cartridge:", 0) == 0, "the cartridge is described");
  Check(info.find(L"Images:") != std::wstring::npos, "its images are listed");
  // The description shows while the read still finishes; the buttons take
  // clicks once the dialog is enabled again.
  for (int i = 0; i < 100 && !IsWindowEnabled(tools); ++i) Sleep(100);
  Check(IsWindowEnabled(tools) != FALSE, "the dialog takes input after the read");
  Check(Screenshot(tools, artifacts + L"\\e2e-tools-1-map.png", 500), "map screenshot");

  // Save: Backup... into a file, equal to what the console holds.
  PostMessageW(GetDlgItem(tools, kToolsBackup), BM_CLICK, 0, 0);
  const std::wstring savePath = work + L"\\game.sav";
  const bool asked = AnswerFileDialog(id, L"Back up the save to...", savePath,
                                      artifacts + L"\\e2e-tools-2-backup-dialog.png");
  Check(asked, "the backup asks where to keep the save");
  if (!asked) {
    // What is up instead, for the log.
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
          DWORD pid = 0;
          GetWindowThreadProcessId(w, &pid);
          if (pid == static_cast<DWORD>(p) && IsWindowVisible(w)) {
            std::printf("window: '%s' / '%s' enabled=%d\n", Utf8(TextOf(w)).c_str(),
                        Utf8(TextOf(GetDlgItem(w, 0xFFFF))).c_str(), IsWindowEnabled(w) ? 1 : 0);
          }
          return TRUE;
        },
        static_cast<LPARAM>(id));
    return stop(1);
  }
  const std::wstring backup = ToolAnswer(id, artifacts + L"\\e2e-tools-3-backup-done.png", 60000);
  std::printf("backup says: %s\n", Utf8(backup).c_str());
  Check(Above(tools, window), "the tools dialog stays above the main window");
  Check(backup.rfind(L"Backup memory: SRAM 32 KB (type 1)\nSaved 32768 bytes", 0) == 0, "the backup says what it did");
  for (int i = 0; i < 100 && !IsWindowEnabled(tools); ++i) Sleep(100);
  const std::string save = ReadBytes(savePath);
  const std::string held = ReadBytes(cartFile + L".sav");
  Check(save.size() == 32768 && save == held.substr(0, save.size()), "the file holds the console's save");

  // Cartridge: Dump... into a file, equal to the cartridge.
  PostMessageW(GetDlgItem(tools, kToolsDump), BM_CLICK, 0, 0);
  const std::wstring dumpPath = work + L"\\cart.gba";
  const bool dumpAsked = AnswerFileDialog(id, L"Dump the cartridge to...", dumpPath, L"");
  Check(dumpAsked, "the dump asks where to write");
  if (!dumpAsked) return stop(1);
  const std::wstring dumped = ToolAnswer(id, artifacts + L"\\e2e-tools-4-dump-done.png", 120000);
  std::printf("dump says: %s\n", Utf8(dumped).c_str());
  Check(Above(tools, window), "the tools dialog stays above the main window after the dump");
  const std::string dump = ReadBytes(dumpPath);
  const std::string image = ReadBytes(work + L"\\out.GBA");
  std::printf("dump: %zu bytes\n", dump.size());
  Check(!dump.empty() && dump.size() >= image.size() && dump.compare(0, image.size(), image) == 0,
        "the dump starts with the image");

  PostMessageW(tools, WM_COMMAND, IDCANCEL, 0);
  for (int i = 0; i < 50 && IsWindow(tools); ++i) Sleep(100);
  Check(!IsWindow(tools), "the tools close");
  PostMessageW(window, WM_CLOSE, 0, 0);
  const bool ended = program.End(10000);
  Check(ended, "the program ends with its window");
  if (!ended) return stop(1);
  return failures == 0 ? 0 : 1;
}
