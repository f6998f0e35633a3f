// The portable INI store and the system's profile functions must read and
// write zorbly.ini alike: the same script of reads and writes runs on two
// copies of each file, one per store; the answers must agree, and each store
// must read from either file what the other reads. (The bytes differ: the
// profile functions may tidy blanks and line ends, the INI store keeps every
// line it does not change as it was.)

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/settings/ini_file_settings_store.h"
#include "temp_folder.h"
#include "win32/platform/profile_settings_store.h"
#include "win32/platform/win32_file_system.h"

namespace zorbly::win32 {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

struct Step {
  enum Kind { kInt, kString, kWrite } kind;
  std::string key;
  std::string text;  // default or value
  int number = 0;    // integer default, or string buffer size
};

// What the window does over a run: start-up reads, then the writes of
// commands and of the close, then reads of what was written.
const std::vector<Step> kScript = {
    {Step::kInt, "flag190k", "", 0},
    {Step::kInt, "savelist", "", 0},
    {Step::kInt, "usedownload", "", 7},
    {Step::kString, "outputfile", "", 16384},
    {Step::kString, "splashfile", "dflt", 5},
    {Step::kString, "goodnes", "", 16384},
    {Step::kString, "famicart", "", 16384},
    {Step::kString, "lastdir", ".", 256},
    {Step::kString, "korvatine", "Korvatine.GBA", 512},
    {Step::kWrite, "famicart", "C:\\dir with space\\goodFamicart.lst"},
    {Step::kWrite, "lastdir", "C:\\Jeux\\Café ゲーム"},
    {Step::kWrite, "flag190k", "1"},
    {Step::kWrite, "splashfile", ""},
    {Step::kString, "lastdir", ".", 256},
    {Step::kString, "famicart", "", 16384},
    {Step::kInt, "flag190k", "", 0},
    {Step::kString, "splashfile", "dflt", 100},
};

std::vector<std::string> RunScript(SettingsStore& store) {
  std::vector<std::string> answers;
  for (const Step& step : kScript) {
    switch (step.kind) {
      case Step::kInt:
        answers.push_back(step.key + "=" + std::to_string(store.GetInt(step.key, step.number)));
        break;
      case Step::kString:
        answers.push_back(step.key + "=" + store.GetString(step.key, step.text,
                                                           static_cast<std::size_t>(step.number)));
        break;
      case Step::kWrite:
        answers.push_back(step.key + (store.WriteString(step.key, step.text) ? " written" : " refused"));
        break;
    }
  }
  return answers;
}

std::vector<std::string> ReadBack(SettingsStore& store) {
  std::vector<std::string> answers;
  for (const char* key : {"flag190k", "savelist", "autonumber", "usesplash", "usedownload"}) {
    answers.push_back(std::to_string(store.GetInt(key, -1)));
  }
  for (const char* key : {"outputfile", "splashfile", "goodnes", "famicart", "lastdir", "korvatine", "missing"}) {
    answers.push_back(store.GetString(key, "(none)", 16384));
  }
  return answers;
}

TEST(SettingsParity, BothStoresReadAndWriteTheSameFilesAlike) {
  const struct {
    const char* what;
    std::optional<std::string> file;  // nullopt: no file
  } cases[] = {
      {"no file", std::nullopt},
      {"empty file", ""},
      {"CR LF", "[config]\r\nflag190k=1\r\nsavelist=0\r\noutputfile=C:\\out\\a.gba\r\ngoodnes=C:\\db\\NesCart.dat\r\n"},
      {"LF only", "[config]\nflag190k=1\noutputfile=/home/u/a.gba\n"},
      {"no line end at the end", "[config]\r\nlastdir=C:\\roms"},
      {"names in other case", "[CONFIG]\r\nFLAG190K=5\r\nLastDir=D:\\NES\r\n"},
      {"blanks and quotes", "[ config ]\r\n  outputfile =  \"C:\\My Games\\out.gba\"  \r\nkorvatine='x.GBA'\r\n"},
      {"comments and blank lines", "; zorbly\r\n\r\n[config]\r\n; lastdir=C:\\no\r\n\r\nsavelist=1\r\n\r\n"},
      {"another section after", "[config]\r\nflag190k=0\r\n\r\n[other]\r\nlastdir=C:\\other\r\nfamicart=x\r\n"},
      {"another section before", "[other]\r\nflag190k=9\r\n[config]\r\nusedownload=1\r\n"},
      {"first of two keys counts", "[config]\r\nflag190k=3\r\nflag190k=4\r\n"},
      {"numbers", "[config]\r\nflag190k=12abc\r\nsavelist=abc\r\nusedownload= 7\r\nautonumber=-5\r\nusesplash=99999999999\r\n"},
      {"non-ASCII values", "[config]\r\noutputfile=C:\\Jeux\\Café.gba\r\nsplashfile=Écran.raw\r\n"},
      {"long value cut to the buffer", "[config]\r\nsplashfile=abcdefgh\r\nkorvatine=" + std::string(600, 'k') + "\r\n"},
      {"no config section", "[other]\r\na=b\r\n"},
  };
  TempFolder folder;
  for (const auto& c : cases) {
    const std::filesystem::path iniPath = folder.path() / L"ini.ini";
    const std::filesystem::path profilePath = folder.path() / L"profile.ini";
    std::filesystem::remove(iniPath);
    std::filesystem::remove(profilePath);
    if (c.file) {
      WriteBytes(iniPath, *c.file);
      WriteBytes(profilePath, *c.file);
    }
    Win32FileSystem fs;
    IniFileSettingsStore ini(fs, folder.Utf8(L"ini.ini"));
    ProfileSettingsStore profile(folder.Utf8(L"profile.ini"));
    EXPECT_EQ(RunScript(ini), RunScript(profile)) << c.what;
    const std::vector<std::string> expected = ReadBack(ini);
    IniFileSettingsStore iniOnProfileFile(fs, folder.Utf8(L"profile.ini"));
    ProfileSettingsStore profileOnIniFile(folder.Utf8(L"ini.ini"));
    EXPECT_EQ(ReadBack(profile), expected) << c.what;
    EXPECT_EQ(ReadBack(iniOnProfileFile), expected) << c.what;
    EXPECT_EQ(ReadBack(profileOnIniFile), expected) << c.what;
  }
}

TEST(SettingsParity, KeysAndValuesThatWouldBreakTheFileAreRefused) {
  TempFolder folder;
  const std::string before = "[config]\r\nlastdir=C:\\roms\r\n";
  WriteBytes(folder.path() / L"zorbly.ini", before);
  ProfileSettingsStore profile(folder.Utf8(L"zorbly.ini"));
  const struct {
    std::string key;
    std::string value;
  } cases[] = {
      {"lastdir", "C:\\x\r\n[evil]"}, {"lastdir", "a\nb"}, {"lastdir", std::string("a\0b", 3)},
      {"", "v"},  {"a=b", "v"},       {"[x", "v"},       {";x", "v"},
      {" lastdir", "v"},
  };
  for (const auto& c : cases) EXPECT_FALSE(profile.WriteString(c.key, c.value)) << c.key;
  EXPECT_EQ(ReadBytes(folder.path() / L"zorbly.ini"), before);
}

TEST(SettingsParity, FullPathsResolveAgainstTheCurrentDirectory) {
  TempFolder folder;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  EXPECT_EQ(FullPathInCurrentDirectory("zorbly.ini"), folder.Utf8(L"zorbly.ini"));
  // Deeper than the profile functions reach, but still resolved.
  const std::wstring deep = std::wstring(120, L'd') + L"\\" + std::wstring(120, L'e');
  std::filesystem::create_directories(folder.path() / deep);
  std::filesystem::current_path(folder.path() / deep);
  const std::string full = FullPathInCurrentDirectory("saved.txt");
  // Removed from inside: the whole path is too long for some calls.
  std::filesystem::current_path(folder.path() / std::wstring(120, L'd'));
  std::filesystem::remove(std::wstring(120, L'e'));
  std::filesystem::current_path(before);
  EXPECT_EQ(full, folder.Utf8(deep + L"\\saved.txt"));
  EXPECT_GT(full.size(), 256u);
}

}  // namespace
}  // namespace zorbly::win32
