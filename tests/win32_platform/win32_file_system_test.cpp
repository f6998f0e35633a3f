#include "win32/platform/win32_file_system.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace zorbly::win32 {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

std::span<const std::uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::optional<std::string> ReadAll(FileSystem& fs, const std::string& path) {
  std::unique_ptr<InputFile> file = fs.OpenRead(path);
  if (!file) return std::nullopt;
  std::string text;
  std::vector<std::uint8_t> block(1000);
  for (;;) {
    const std::optional<std::size_t> count = file->Read(block);
    if (!count) return std::nullopt;
    if (*count == 0) return text;
    text.append(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(*count));
  }
}

bool Replace(FileSystem& fs, const std::string& path, const std::string& text) {
  std::unique_ptr<OutputFile> out = fs.CreateReplacing(path);
  return out && out->Write(AsBytes(text)) && out->Commit();
}

// Every way a user's path may be spelled names the file written under it.
TEST(Win32FileSystem, NamesOfEveryKindOpen) {
  TempFolder folder;
  Win32FileSystem fs;
  std::filesystem::create_directories(folder.path() / L"sub dir");
  const std::string forward = [&] {
    std::string path = folder.Utf8(L"sub dir\\forward.nes");
    for (char& c : path) c = c == '\\' ? '/' : c;
    return path;
  }();
  const struct {
    std::wstring name;  // as the system sees it
    std::string path;   // as the core hands it over
  } cases[] = {
      {L"Café.nes", folder.Utf8(L"Café.nes")},
      {L"ゲーム.nes", folder.Utf8(L"ゲーム.nes")},
      {L"two  spaces (U) [!].nes", folder.Utf8(L"two  spaces (U) [!].nes")},
      {L"sub dir\\forward.nes", forward},
  };
  for (const auto& c : cases) {
    const std::string text = "bytes of " + c.path;
    ASSERT_TRUE(Replace(fs, c.path, text)) << c.path;
    EXPECT_EQ(ReadBytes(folder.path() / c.name), text) << c.path;
    EXPECT_EQ(ReadAll(fs, c.path), text) << c.path;
    EXPECT_TRUE(fs.Exists(c.path)) << c.path;
  }

  // A path relative to the current directory, and one with a drive letter.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  EXPECT_EQ(ReadAll(fs, "Café.nes"), "bytes of " + folder.Utf8(L"Café.nes"));
  EXPECT_EQ(ReadAll(fs, ".\\sub dir\\forward.nes"), "bytes of " + forward);
  std::filesystem::current_path(before);
  const std::string absolute = folder.Utf8(L"ゲーム.nes");
  ASSERT_EQ(absolute[1], ':');
  EXPECT_TRUE(fs.Exists(absolute));
}

TEST(Win32FileSystem, MissingFoldersAndUnreadableThingsDoNotOpen) {
  TempFolder folder;
  Win32FileSystem fs;
  std::filesystem::create_directories(folder.path() / L"folder.nes");
  for (const std::string& path : {folder.Utf8(L"missing.nes"), folder.Utf8(L"folder.nes"),
                                  folder.Utf8(L"no such\\x.nes"), std::string()}) {
    EXPECT_EQ(fs.OpenRead(path), nullptr) << path;
  }
  EXPECT_FALSE(fs.Exists(folder.Utf8(L"missing.nes")));
  EXPECT_FALSE(fs.Exists(folder.Utf8(L"no such\\x.nes")));
  EXPECT_TRUE(fs.Exists(folder.Utf8(L"folder.nes")));
  EXPECT_EQ(fs.CreateReplacing(folder.Utf8(L"folder.nes")), nullptr);
  EXPECT_EQ(fs.CreateReplacing(folder.Utf8(L"no such\\x.gba")), nullptr);
  EXPECT_EQ(folder.Names(), std::vector<std::wstring>{L"folder.nes"});
}

// The reasons the command line shows, from the system's own error codes.
TEST(Win32FileSystem, RefusalsSayWhy) {
  TempFolder folder;
  Win32FileSystem fs;
  std::filesystem::create_directories(folder.path() / L"folder.nes");
  EXPECT_EQ(fs.OpenRead(folder.Utf8(L"missing.nes")), nullptr);
  EXPECT_EQ(fs.LastError(), FileError::kNotFound);
  EXPECT_EQ(fs.OpenRead(folder.Utf8(L"no such\\x.nes")), nullptr);
  EXPECT_EQ(fs.LastError(), FileError::kFolderMissing);
  EXPECT_EQ(fs.OpenRead(folder.Utf8(L"folder.nes")), nullptr);
  EXPECT_EQ(fs.LastError(), FileError::kIsDirectory);
  EXPECT_EQ(fs.CreateReplacing(folder.Utf8(L"folder.nes")), nullptr);
  EXPECT_EQ(fs.LastError(), FileError::kIsDirectory);
  EXPECT_EQ(fs.CreateReplacing(folder.Utf8(L"no such\\x.gba")), nullptr);
  EXPECT_EQ(fs.LastError(), FileError::kFolderMissing);

  const std::filesystem::path locked = folder.path() / L"locked.gba";
  WriteBytes(locked, "keep me");
  ASSERT_TRUE(SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(fs.CreateReplacing(folder.Utf8(L"locked.gba")), nullptr);
  EXPECT_EQ(fs.LastError(), FileError::kReadOnly);
  SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_NORMAL);

  // Held open by another program that shares it with nobody.
  const std::filesystem::path held = folder.path() / L"held.gba";
  WriteBytes(held, "held");
  HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_EQ(fs.OpenRead(folder.Utf8(L"held.gba")), nullptr);
  EXPECT_EQ(fs.LastError(), FileError::kInUse);
  CloseHandle(holder);
}

TEST(Win32FileSystem, ReadsBufferedReadsAndSeeksAgree) {
  TempFolder folder;
  Win32FileSystem fs;
  std::string text(200000, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7 + i / 251);
  WriteBytes(folder.path() / L"data.bin", text);
  std::unique_ptr<InputFile> file = fs.OpenRead(folder.Utf8(L"data.bin"));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Size(), text.size());
  // Small reads through the buffer, a large one past it, a seek back.
  std::vector<std::uint8_t> small(48), large(100000);
  ASSERT_EQ(file->Read(small), 48u);
  EXPECT_EQ(std::string(small.begin(), small.end()), text.substr(0, 48));
  ASSERT_EQ(file->Read(large), large.size());
  EXPECT_EQ(std::string(large.begin(), large.end()), text.substr(48, large.size()));
  ASSERT_TRUE(file->SeekTo(16));
  ASSERT_EQ(file->Read(small), 48u);
  EXPECT_EQ(std::string(small.begin(), small.end()), text.substr(16, 48));
  ASSERT_TRUE(file->SeekTo(text.size() - 10));
  EXPECT_EQ(file->Read(small), 10u);
  EXPECT_EQ(file->Read(small), 0u);
}

TEST(Win32FileSystem, SizesAndPositionsBeyondFourGigabytes) {
  TempFolder folder;
  Win32FileSystem fs;
  const std::uint64_t size = 5ull << 30;
  {
    HANDLE handle = CreateFileW((folder.path() / L"big.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size - 4);
    ASSERT_TRUE(SetFilePointerEx(handle, at, nullptr, FILE_BEGIN));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(handle, "tail", 4, &written, nullptr));
    CloseHandle(handle);
  }
  std::unique_ptr<InputFile> file = fs.OpenRead(folder.Utf8(L"big.bin"));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Size(), size);
  ASSERT_TRUE(file->SeekTo(size - 4));
  std::vector<std::uint8_t> tail(8);
  ASSERT_EQ(file->Read(tail), 4u);
  EXPECT_EQ(std::string(tail.begin(), tail.begin() + 4), "tail");
}

// Nothing shows under the name before Commit, and giving up leaves the old
// file and no temporary one.
TEST(Win32FileSystem, ReplacementAppearsOnlyOnCommit) {
  TempFolder folder;
  Win32FileSystem fs;
  const std::string path = folder.Utf8(L"out put.gba");
  WriteBytes(folder.path() / L"out put.gba", "old image");
  {
    std::unique_ptr<OutputFile> out = fs.CreateReplacing(path);
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(out->Write(AsBytes(std::string(100000, 'n'))));
    EXPECT_EQ(ReadBytes(folder.path() / L"out put.gba"), "old image");
  }
  EXPECT_EQ(ReadBytes(folder.path() / L"out put.gba"), "old image");
  EXPECT_EQ(folder.Names(), std::vector<std::wstring>{L"out put.gba"});

  std::unique_ptr<OutputFile> out = fs.CreateReplacing(path);
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(out->Write(AsBytes("new ")));
  ASSERT_TRUE(out->Write(AsBytes(std::string(70000, 'x'))));
  ASSERT_TRUE(out->Commit());
  EXPECT_EQ(ReadBytes(folder.path() / L"out put.gba"), "new " + std::string(70000, 'x'));
  EXPECT_EQ(folder.Names(), std::vector<std::wstring>{L"out put.gba"});
  EXPECT_TRUE(out->Commit());
  EXPECT_FALSE(out->Write(AsBytes("late")));
}

TEST(Win32FileSystem, ReplacementKeepsAttributesAndRefusesReadOnlyFiles) {
  TempFolder folder;
  Win32FileSystem fs;
  const std::filesystem::path hidden = folder.path() / L"hidden.ini";
  WriteBytes(hidden, "old");
  ASSERT_TRUE(SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(Replace(fs, folder.Utf8(L"hidden.ini"), "new"));
  EXPECT_EQ(ReadBytes(hidden), "new");
  EXPECT_TRUE(GetFileAttributesW(hidden.c_str()) & FILE_ATTRIBUTE_HIDDEN);

  const std::filesystem::path locked = folder.path() / L"locked.gba";
  WriteBytes(locked, "keep me");
  ASSERT_TRUE(SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(fs.CreateReplacing(folder.Utf8(L"locked.gba")), nullptr);
  EXPECT_EQ(ReadBytes(locked), "keep me");
  EXPECT_EQ(folder.Names(), (std::vector<std::wstring>{L"hidden.ini", L"locked.gba"}));
}

TEST(Win32FileSystem, HardLinkedFilesAreWrittenInPlaceOnlyOnCommit) {
  TempFolder folder;
  Win32FileSystem fs;
  const std::filesystem::path first = folder.path() / L"first.lst";
  const std::filesystem::path second = folder.path() / L"second.lst";
  WriteBytes(first, "a longer old list");
  if (!CreateHardLinkW(second.c_str(), first.c_str(), nullptr)) GTEST_SKIP() << "no hard links here";
  {
    std::unique_ptr<OutputFile> out = fs.CreateReplacing(folder.Utf8(L"second.lst"));
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(out->Write(AsBytes(std::string(100000, 'x'))));
  }
  EXPECT_EQ(ReadBytes(first), "a longer old list");
  ASSERT_TRUE(Replace(fs, folder.Utf8(L"second.lst"), "new list"));
  EXPECT_EQ(ReadBytes(first), "new list");
  EXPECT_EQ(ReadBytes(second), "new list");
  ASSERT_TRUE(Replace(fs, folder.Utf8(L"first.lst"), std::string(70000, 'y') + "end"));
  EXPECT_EQ(ReadBytes(second), std::string(70000, 'y') + "end");
  EXPECT_EQ(folder.Names(), (std::vector<std::wstring>{L"first.lst", L"second.lst"}));
}

TEST(Win32FileSystem, SameFileHoweverSpelt) {
  TempFolder folder;
  Win32FileSystem fs;
  std::filesystem::create_directories(folder.path() / L"sub");
  WriteBytes(folder.path() / L"Café.nes", "a");
  WriteBytes(folder.path() / L"other.nes", "a");
  const std::string path = folder.Utf8(L"Café.nes");
  std::string forward = folder.Utf8(L"sub\\..\\CAFé.NES");
  for (char& c : forward) c = c == '\\' ? '/' : c;
  EXPECT_TRUE(fs.SameFile(path, path));
  EXPECT_TRUE(fs.SameFile(path, forward));
  EXPECT_FALSE(fs.SameFile(path, folder.Utf8(L"other.nes")));
  EXPECT_FALSE(fs.SameFile(path, folder.Utf8(L"missing.nes")));
  EXPECT_FALSE(fs.SameFile(folder.Utf8(L"missing.nes"), folder.Utf8(L"missing.nes")));
  if (CreateHardLinkW((folder.path() / L"link.nes").c_str(), (folder.path() / L"Café.nes").c_str(), nullptr)) {
    EXPECT_TRUE(fs.SameFile(path, folder.Utf8(L"link.nes")));
  }
}

TEST(Win32FileSystem, DevicesAreWrittenNotReplaced) {
  Win32FileSystem fs;
  EXPECT_TRUE(Replace(fs, "NUL", "discarded"));
}

TEST(Win32FileSystem, LongNamesGetAShortTemporaryName) {
  TempFolder folder;
  Win32FileSystem fs;
  const std::wstring name = std::wstring(240, L'n') + L".gba";
  const std::string path = folder.Utf8(name);
  WriteBytes(folder.path() / name, "old");
  ASSERT_TRUE(Replace(fs, path, "new"));
  EXPECT_EQ(ReadBytes(folder.path() / name), "new");
  EXPECT_EQ(folder.Names(), std::vector<std::wstring>{name});
}

}  // namespace
}  // namespace zorbly::win32
