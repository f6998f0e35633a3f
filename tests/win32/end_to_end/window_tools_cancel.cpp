// Cancel in Zorbly.exe's cartridge tools against a console in real time (a
// cable server with --real-time and a 1 MB cartridge-flash save): Cancel
// pressed while a restore writes puts the console's save back; Cancel while
// a backup reads leaves no file. Screenshots go to ARTIFACT_DIR:
//   window_tools_cancel ZORBLY_EXE ARTIFACT_DIR PORT CART_FILE
// The server starts the console's save from CART_FILE.sav.
#include <windows.h>

#include <string>

#include "end_to_end_run.h"
#include "outside_window.h"
#include "tools_window.h"

using namespace outside;

namespace {

constexpr int kProgressLabel = 1053;
constexpr const wchar_t* kProgressCaption = L"File Transfer Progress...";

// The progress window once its label says `text`; null when it never did.
HWND WaitForProgress(DWORD process, const std::wstring& text, int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 20) {
    HWND progress = WaitForWindow(process, kProgressCaption, L"", 0);
    if (progress && TextOf(GetDlgItem(progress, kProgressLabel)) == text) return progress;
    Sleep(20);
  }
  return nullptr;
}

// The tools dialog takes clicks again once a tool's answer is closed.
void WaitEnabled(HWND tools) {
  for (int i = 0; i < 100 && !IsWindowEnabled(tools); ++i) Sleep(100);
}

}  // namespace

int main(int argc, char** argv) {
  EndToEndRun run;
  if (!StartEndToEndRun(argc, argv, "window_tools_cancel", L"zorbly tools cancel", run)) return 2;
  const std::wstring& exe = run.exe;
  const std::wstring& artifacts = run.artifacts;
  const std::wstring& port = run.port;
  const std::wstring& cartFile = run.cartFile;
  const std::wstring& work = run.work;
  for (const wchar_t* name : {L"other.sav", L"other-console.sav", L"after.sav", L"cancelled.sav"}) {
    DeleteFileW((work + L"\\" + name).c_str());
  }
  const std::string held = ReadBytes(cartFile + L".sav");
  Check(held.size() == 0x100000, "the console starts with a 1 MB save");
  std::string other(held.size(), '\0');
  for (size_t i = 0; i < other.size(); ++i) other[i] = static_cast<char>(i * 13 + 5);
  const std::wstring otherPath = work + L"\\other.sav";
  Check(WriteBytes(otherPath, other), "the save to restore written");
  Check(WriteBytes(work + L"\\zorbly.ini", "[config]\r\nsavelist=0\r\n"), "settings written");

  Program program;
  if (!program.Start(exe, port, work)) return 1;
  const DWORD id = program.id;
  auto stop = [&](int status) { return program.Stop(status); };
  HWND window = WaitForWindow(id, kMainCaption, L"", 20000);
  Check(window != nullptr, "main window appears");
  if (!window) return stop(1);
  PostMessageW(window, WM_SYSCOMMAND, kToolsCommand, 0);
  HWND tools = WaitForWindow(id, kToolsCaption, L"", 20000, kToolsInfo);
  Check(tools != nullptr, "the cartridge tools open");
  if (!tools) return stop(1);
  for (int i = 0; i < 300 && TextOf(GetDlgItem(tools, kToolsInfo)).rfind(L"Cartridge:", 0) != 0; ++i) Sleep(100);
  WaitEnabled(tools);

  // Restore, cancelled while it writes: the save is put back.
  PostMessageW(GetDlgItem(tools, kToolsRestore), BM_CLICK, 0, 0);
  if (!AnswerFileDialog(id, L"Restore the save from...", otherPath, L"")) {
    Check(false, "the restore asks for its file");
    return stop(1);
  }
  HWND question = WaitForAnswerBox(id, 20000);
  Check(question && TextOf(GetDlgItem(question, 0xFFFF)).rfind(L"Write ", 0) == 0, "the restore asks first");
  if (!question) return stop(1);
  PostMessageW(question, WM_COMMAND, IDYES, 0);
  HWND progress = WaitForProgress(id, L"Writing the save...", 120000);
  Check(progress != nullptr, "the progress window says the save is being written");
  if (!progress) return stop(1);
  Screenshot(progress, artifacts + L"\\e2e-cancel-1-restore-writing.png", 0);
  PostMessageW(GetDlgItem(progress, IDCANCEL), BM_CLICK, 0, 0);
  // Putting the save back can't be stopped: its Cancel is greyed out.
  if (HWND back = WaitForProgress(id, L"Putting the save back as it was...", 10000)) {
    Check(!IsWindowEnabled(GetDlgItem(back, IDCANCEL)), "Cancel is greyed out while the save is put back");
    Screenshot(back, artifacts + L"\\e2e-cancel-2-putting-back.png", 0);
  } else {
    std::printf("note: the put-back phase ended before it was seen\n");
  }
  const std::wstring restored = ToolAnswer(id, artifacts + L"\\e2e-cancel-3-restore-cancelled.png", 300000);
  std::printf("cancelled restore says: %s\n", Utf8(restored).c_str());
  Check(restored.find(L"Cancelled; the save was put back as it was") != std::wstring::npos,
        "the cancelled restore says the save was put back");
  Check(ReadBytes(otherPath) == other, "the file restored from is unchanged");
  Check(ReadBytes(work + L"\\other-console.sav") == held, "the kept copy holds the console's save");
  WaitEnabled(tools);

  // The console's save as it was: a whole backup.
  PostMessageW(GetDlgItem(tools, kToolsBackup), BM_CLICK, 0, 0);
  if (!AnswerFileDialog(id, L"Back up the save to...", work + L"\\after.sav", L"")) {
    Check(false, "the backup asks for its file");
    return stop(1);
  }
  const std::wstring backedUp = ToolAnswer(id, artifacts + L"\\e2e-cancel-4-backup-done.png", 300000);
  std::printf("backup says: %s\n", Utf8(backedUp).c_str());
  Check(ReadBytes(work + L"\\after.sav") == held, "the console's save is what it held before the restore");
  WaitEnabled(tools);

  // Backup, cancelled while it reads: no file.
  PostMessageW(GetDlgItem(tools, kToolsBackup), BM_CLICK, 0, 0);
  const std::wstring cancelledPath = work + L"\\cancelled.sav";
  if (!AnswerFileDialog(id, L"Back up the save to...", cancelledPath, L"")) {
    Check(false, "the second backup asks for its file");
    return stop(1);
  }
  progress = WaitForProgress(id, L"Reading the save...", 120000);
  Check(progress != nullptr, "the progress window says the save is being read");
  if (!progress) return stop(1);
  Screenshot(progress, artifacts + L"\\e2e-cancel-5-backup-reading.png", 0);
  PostMessageW(GetDlgItem(progress, IDCANCEL), BM_CLICK, 0, 0);
  const std::wstring stopped = ToolAnswer(id, artifacts + L"\\e2e-cancel-6-backup-cancelled.png", 120000);
  std::printf("cancelled backup says: %s\n", Utf8(stopped).c_str());
  Check(stopped.find(L"Cancelled") != std::wstring::npos, "the backup says it was cancelled");
  Check(GetFileAttributesW(cancelledPath.c_str()) == INVALID_FILE_ATTRIBUTES, "a cancelled backup leaves no file");
  Check(Above(tools, window), "the tools dialog stays above the main window");
  WaitEnabled(tools);

  PostMessageW(tools, WM_COMMAND, IDCANCEL, 0);
  for (int i = 0; i < 50 && IsWindow(tools); ++i) Sleep(100);
  PostMessageW(window, WM_CLOSE, 0, 0);
  const bool ended = program.End(10000);
  Check(ended, "the program ends with its window");
  if (!ended) return stop(1);
  return failures == 0 ? 0 : 1;
}
