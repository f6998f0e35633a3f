#include "win32/app/file_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace zorbly::win32
