#include "win32/app/file_dialog.h"

#include "win32/app/wide_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace zorbly::win32 {
namespace {

using ::testing::ElementsAre;

std::wstring Buffer(std::wstring_view text) {
  std::wstring buffer(text);
  buffer.resize(64, L'\0');
  return buffer;
}

TEST(ReadFileDialogBuffer, OneFileIsSplitAtItsLastSeparator) {
  const auto result = ReadFileDialogBuffer(Buffer(L"C:\\roms\\Caf\u00e9.nes"), 8);
  EXPECT_EQ(result.path, "C:\\roms\\Caf\xc3\xa9.nes");
  EXPECT_EQ(result.directory, "C:\\roms");
  EXPECT_THAT(result.fileNames, ElementsAre("Caf\xc3\xa9.nes"));
}

TEST(ReadFileDialogBuffer, SeveralFilesFollowTheirFolder) {
  const std::wstring text = std::wstring(L"C:\\my roms") + L'\0' + L"b.nes" + L'\0' + L"\u30b2.nes" + L'\0';
  const auto result = ReadFileDialogBuffer(Buffer(text), 11);
  EXPECT_EQ(result.path, "C:\\my roms");
  EXPECT_EQ(result.directory, "C:\\my roms");
  EXPECT_THAT(result.fileNames, ElementsAre("b.nes", "\xe3\x82\xb2.nes"));
}

TEST(ReadFileDialogBuffer, SeveralFilesInADriveRootKeepTheSeparator) {
  const std::wstring text = std::wstring(L"D:\\") + L'\0' + L"a.nes" + L'\0' + L"b.nes" + L'\0';
  const auto result = ReadFileDialogBuffer(Buffer(text), 4);
  EXPECT_EQ(result.directory, "D:\\");
  EXPECT_THAT(result.fileNames, ElementsAre("a.nes", "b.nes"));
}

std::wstring CurrentFolder() {
  wchar_t folder[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, folder);
  return folder;
}

// The real dialog, answered by a second thread as a user would: the file
// is in another folder, and afterwards relative paths must still mean what
// they meant before, so the current folder is where it was.
TEST(RunCommonFileDialog, ChoosingAFileElsewhereKeepsTheCurrentFolder) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring base = std::wstring(temp) + L"zorbly dialog " + std::to_wstring(GetCurrentProcessId());
  const std::wstring start = base + L"\\start";
  const std::wstring other = base + L"\\other";
  CreateDirectoryW(base.c_str(), nullptr);
  CreateDirectoryW(start.c_str(), nullptr);
  CreateDirectoryW(other.c_str(), nullptr);
  const std::wstring chosen = other + L"\\out.GBA";
  HANDLE file = CreateFileW(chosen.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  const std::wstring before = CurrentFolder();
  ASSERT_TRUE(SetCurrentDirectoryW(start.c_str()));
  const std::wstring startFolder = CurrentFolder();

  std::thread user([&] {
    for (int i = 0; i < 200; ++i) {
      HWND dialog = FindWindowW(L"#32770", L"Pick a file for the test");
      if (dialog && GetDlgItem(dialog, IDOK)) {
        // Into the other folder first, then the file's name: the file
        // name box of the explorer-style dialog takes both.
        for (const std::wstring& typed : {other, std::wstring(L"out.GBA")}) {
          Sleep(300);
          HWND name = GetDlgItem(dialog, 0x47C);
          SetWindowTextW(name ? name : GetDlgItem(dialog, 0x480), typed.c_str());
          PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                       reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
        }
        return;
      }
      Sleep(50);
    }
  });
  app::FileDialogRequest request;
  request.kind = app::FileDialogRequest::Kind::kOpen;
  request.title = "Pick a file for the test";
  request.filters = {{"*.*", "*.*"}};
  request.flags = app::kOfnExplorer | app::kOfnFileMustExist | app::kOfnHideReadOnly;
  const auto result = RunCommonFileDialog(nullptr, request);
  user.join();
  const std::wstring after = CurrentFolder();
  SetCurrentDirectoryW(before.c_str());
  DeleteFileW(chosen.c_str());
  RemoveDirectoryW(other.c_str());
  RemoveDirectoryW(start.c_str());
  RemoveDirectoryW(base.c_str());

  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(_wcsicmp(Widen(result->path).c_str(), chosen.c_str()), 0) << result->path;
  EXPECT_EQ(after, startFolder);
}

}  // namespace
}  // namespace zorbly::win32
