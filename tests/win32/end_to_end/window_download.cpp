// Zorbly.exe downloading to the virtual console behind a cable server, as a
// user does it: add ROMs through the open dialog, tick the download, press
// Build, watch the waiting window, the progress window and "Done!", then
// compare the cartridge with the image. Screenshots of each step go to
// ARTIFACT_DIR:
//   window_download ZORBLY_EXE ARTIFACT_DIR PORT CART_FILE
// The server (zorbly cable-server) is started by the caller and saves the
// cartridge to CART_FILE when the console restarts into it.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "end_to_end_run.h"
#include "outside_window.h"

using namespace outside;

namespace {

constexpr int kRomList = 1000;
constexpr int kAdd = 1002;
constexpr int kBuild = 1020;
constexpr int kDownload = 1049;
constexpr int kPercent = 1051;

}  // namespace

int main(int argc, char** argv) {
  EndToEndRun run;
  if (!StartEndToEndRun(argc, argv, "window_download", L"zorbly window download", run)) return 2;
  const std::wstring& exe = run.exe;
  const std::wstring& artifacts = run.artifacts;
  const std::wstring& port = run.port;
  const std::wstring& cartFile = run.cartFile;
  const std::wstring& work = run.work;
  const std::vector<std::pair<std::wstring, size_t>> roms = {
      {L"Star Quest.nes", 131072}, {L"Mole Patrol (E).nes", 98304}, {L"Caf\u00e9 Racer.nes", 65536}};
  unsigned seed = 1;
  for (const auto& [name, size] : roms) Check(WriteBytes(work + L"\\" + name, InesRom(size, seed++)), "ROM written");
  std::string emulator(8192, '\0');
  for (size_t i = 0; i < emulator.size(); ++i) emulator[i] = static_cast<char>(i * 7 + 3);
  // The console runs what it was sent: a branch to itself costs the least.
  emulator.replace(0, 4, "\xFE\xFF\xFF\xEA", 4);
  Check(WriteBytes(work + L"\\Korvatine.GBA", emulator), "emulator image written");
  Check(WriteBytes(work + L"\\zorbly.ini", "[config]\r\nusedownload=0\r\noutputfile=out.GBA\r\nlastdir=" +
                                               Utf8(work) + "\r\n"),
        "settings written");

  Program program;
  if (!program.Start(exe, port, work)) return 1;
  const DWORD id = program.id;
  auto stop = [&](int status) { return program.Stop(status); };
  HWND window = WaitForWindow(id, kMainCaption, L"", 20000);
  Check(window != nullptr, "main window appears");
  if (!window) return stop(1);

  // Add ROMs through the open dialog, several at once.
  PostMessageW(GetDlgItem(window, kAdd), BM_CLICK, 0, 0);
  HWND open = WaitForWindow(id, L"Add NES files...", L"", 20000);
  Check(open != nullptr, "the open dialog appears");
  if (!open) return stop(1);
  HWND nameBox = FileNameBox(open);
  Check(nameBox != nullptr, "the open dialog has a file name box");
  if (!nameBox) return stop(1);
  std::wstring names;
  for (const auto& [name, size] : roms) names += L"\"" + name + L"\" ";
  SendMessageW(nameBox, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(names.c_str()));
  Check(Screenshot(open, artifacts + L"\\e2e-1-add-roms.png"), "open dialog screenshot");
  PostMessageW(open, WM_COMMAND, IDOK, 0);
  for (int i = 0; i < 100 && IsWindow(open); ++i) Sleep(100);
  Sleep(300);
  const auto count = SendMessageW(GetDlgItem(window, kRomList), LB_GETCOUNT, 0, 0);
  std::printf("list holds %ld entries\n", static_cast<long>(count));
  Check(count == static_cast<LRESULT>(roms.size()), "every chosen ROM is listed");

  // Tick the download and build.
  SendMessageW(GetDlgItem(window, kDownload), BM_CLICK, 0, 0);
  Check(SendMessageW(GetDlgItem(window, kDownload), BM_GETCHECK, 0, 0) == BST_CHECKED, "download ticked");
  Check(Screenshot(window, artifacts + L"\\e2e-2-ready-to-build.png"), "main window screenshot");
  PostMessageW(GetDlgItem(window, kBuild), BM_CLICK, 0, 0);

  HWND waiting = WaitForWindow(id, L"Waiting for Connection...", L"", 30000);
  Check(waiting != nullptr, "the waiting window appears");
  if (waiting) Check(Screenshot(waiting, artifacts + L"\\e2e-3-waiting.png", 100), "waiting window screenshot");

  HWND progress = WaitForWindow(id, L"File Transfer Progress...", L"", 60000);
  Check(progress != nullptr, "the progress window appears");
  if (progress) {
    // Mid-download: a percentage above 0 and well below 100.
    int percent = -1;
    for (int i = 0; i < 600 && IsWindow(progress); ++i) {
      percent = _wtoi(TextOf(GetDlgItem(progress, kPercent)).c_str());
      if (percent >= 1 && percent <= 80) break;
      Sleep(20);
    }
    std::printf("percentage shown: %d\n", percent);
    Check(percent >= 1 && percent <= 80, "the progress window counts up");
    Check(Screenshot(progress, artifacts + L"\\e2e-4-progress.png", 100), "progress window screenshot");
    const int later = _wtoi(TextOf(GetDlgItem(progress, kPercent)).c_str());
    std::printf("percentage after the screenshot: %d\n", later);
    Check(later < 100, "the screenshot was taken mid-download");
  }

  HWND done = WaitForWindow(id, L"", L"Done!", 120000);
  Check(done != nullptr, "the build ends with Done!");
  if (done) {
    Check(TextOf(done) == kMainCaption, "Done! has the program's caption");
    Check(Screenshot(done, artifacts + L"\\e2e-5-done.png"), "Done! screenshot");
    Check(!IsWindow(progress) && !IsWindow(waiting), "both status windows are gone");
    PostMessageW(done, WM_COMMAND, IDOK, 0);
    for (int i = 0; i < 50 && IsWindow(done); ++i) Sleep(100);
  }

  // The server keeps the cartridge once the console has restarted into it.
  const std::string image = ReadBytes(work + L"\\out.GBA");
  std::printf("image: %zu bytes\n", image.size());
  Check(image.size() > emulator.size(), "the image was built");
  bool same = false;
  for (int i = 0; i < 100 && !same; ++i) {
    const std::string cart = ReadBytes(cartFile);
    same = cart.size() >= image.size() && cart.compare(0, image.size(), image) == 0;
    if (!same) Sleep(100);
  }
  Check(same, "the cartridge starts with the image, byte for byte");

  PostMessageW(window, WM_CLOSE, 0, 0);
  const bool ended = program.End(10000);
  Check(ended, "the program ends with its window");
  if (!ended) return stop(1);
  return failures == 0 ? 0 : 1;
}
