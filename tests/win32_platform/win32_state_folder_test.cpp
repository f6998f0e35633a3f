// The state folder on the real disk under Windows: %LOCALAPPDATA%\Zorbly,
// made on the first write, and files that list, read back and go.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "temp_folder.h"
#include "win32/platform/win32_state_folder.h"

namespace zorbly::win32 {
namespace {

using testing::TempFolder;

// Saves LOCALAPPDATA and sets it to a path with a non-ASCII letter. FromEnvironment should append
// \Zorbly and return UTF-8, so ë becomes the two bytes C3 AB. With the variable unset it should
// return an empty string.
TEST(Win32StateFolderTest, LocalAppDataNamesTheFolder) {
  wchar_t old[MAX_PATH * 2];
  const DWORD had = GetEnvironmentVariableW(L"LOCALAPPDATA", old, MAX_PATH * 2);
  SetEnvironmentVariableW(L"LOCALAPPDATA", L"C:\\Users\\Zoë\\AppData\\Local");
  EXPECT_EQ(Win32StateFolder::FromEnvironment(), "C:\\Users\\Zo\xC3\xAB\\AppData\\Local\\Zorbly");
  SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
  EXPECT_EQ(Win32StateFolder::FromEnvironment(), "");
  // Restores the saved value, or unsets the variable when GetEnvironmentVariableW returned 0, so
  // that later tests see the environment they started with.
  SetEnvironmentVariableW(L"LOCALAPPDATA", had != 0 ? old : nullptr);
}

TEST(Win32StateFolderTest, FilesAreWrittenListedReadAndRemoved) {
  TempFolder temp;
  // The folder is two levels below the temp folder and does not exist yet, so List is empty and
  // Read gives nothing before any Write.
  Win32StateFolder folder(temp.Utf8(L"deep\\Zorbly"));
  EXPECT_TRUE(folder.List().empty()) << "no folder yet";
  EXPECT_FALSE(folder.Read("a.journal"));

  ASSERT_TRUE(folder.Write("a.journal", std::vector<std::uint8_t>{1, 2, 3, 0, 255}));
  ASSERT_TRUE(folder.Write("b.journal", std::vector<std::uint8_t>{9}));
  // Writing a.journal a second time replaces its contents, which the Read of {7, 7} below checks.
  ASSERT_TRUE(folder.Write("a.journal", std::vector<std::uint8_t>{7, 7}));
  // A subfolder inside the state folder must not show up in List.
  std::filesystem::create_directory(temp.path() / L"deep" / L"Zorbly" / L"not-a-file");

  std::vector<std::string> names = folder.List();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.journal", "b.journal"}));
  EXPECT_EQ(folder.Read("a.journal"), (std::vector<std::uint8_t>{7, 7}));

  EXPECT_TRUE(folder.Remove("a.journal"));
  // Removing a file that is already gone still reports success.
  EXPECT_TRUE(folder.Remove("a.journal")) << "already gone is gone";
  EXPECT_EQ(folder.List(), std::vector<std::string>{"b.journal"});
}

TEST(Win32StateFolderTest, AFolderThatCannotBeMadeRefusesWrites) {
  TempFolder temp;
  testing::WriteBytes(temp.path() / L"file", "x");
  // A plain file named "file" stands where a parent folder is needed, so file\Zorbly cannot be
  // made and Write fails. An empty path refuses writes too.
  Win32StateFolder folder(temp.Utf8(L"file\\Zorbly"));
  EXPECT_FALSE(folder.Write("a.journal", std::vector<std::uint8_t>{1}));
  Win32StateFolder none("");
  EXPECT_FALSE(none.Write("a.journal", std::vector<std::uint8_t>{1}));
}

}  // namespace
}  // namespace zorbly::win32
