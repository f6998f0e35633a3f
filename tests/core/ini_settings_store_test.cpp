#include "core/settings/ini_file_settings_store.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/io/memory_file_system.h"
#include "core/settings/setting_keys.h"

namespace zorbly {
namespace {

using namespace std::string_literals;

class IniSettingsStoreTest : public testing::Test {
 protected:
  std::string File() const { return fs_.FileText("zorbly.ini").value_or("<missing>"); }

  MemoryFileSystem fs_;
  IniFileSettingsStore store_{fs_, "zorbly.ini"};
};

TEST_F(IniSettingsStoreTest, ReadsValuesTheWayPrivateProfilesDo) {
  fs_.SetFile("zorbly.ini",
              "; comment=1\r\n"
              "early=before any section\r\n"
              "[other]\r\n"
              "flag190k=9\r\n"
              "[ CONFIG ]\r\n"
              "FLAG190K=5\r\n"
              "  savelist   =  1  \r\n"
              "outputfile= \"C:\\out dir\\a.gba\" \r\n"
              "splashfile='x'\r\n"
              "korvatine=\"unmatched\r\n"
              "lastdir=\r\n"
              "usesplash=-1\r\n"
              "autonumber=12abc\r\n"
              "usedownload=99999999999\r\n"
              "flag190k=7\r\n"
              "no equals sign\r\n"
              "[config]\r\n"
              "goodnes=second section ignored\n");
  struct IntCase {
    std::string_view key;
    int expected;
  };
  const std::vector<IntCase> ints = {
      {"flag190k", 5},  // first key of the first matching section
      {"SaveList", 1},
      {"usesplash", 0},  // no digit at the start
      {"lastdir", 0},
      {"autonumber", 12},
      {"usedownload", INT_MAX},
      {"early", -3},  // before any section: missing
      {"goodnes", -3},
      {"missing", -3},
  };
  for (const IntCase& c : ints) EXPECT_EQ(store_.GetInt(c.key, -3), c.expected) << c.key;

  struct StringCase {
    std::string_view key;
    std::size_t size;
    std::string expected;
  };
  const std::vector<StringCase> strings = {
      {"outputfile", 16384, "C:\\out dir\\a.gba"},
      {"outputfile", 6, "C:\\ou"},
      {"splashfile", 256, "x"},
      {"korvatine", 512, "\"unmatched"},
      {"lastdir", 256, ""},  // present but empty: not the default
      {"missing", 256, "default"},
      {"missing", 4, "def"},
      {"missing", 0, ""},
  };
  for (const StringCase& c : strings) {
    EXPECT_EQ(store_.GetString(c.key, "default", c.size), c.expected) << c.key << " " << c.size;
  }
}

TEST_F(IniSettingsStoreTest, MissingFileGivesDefaults) {
  EXPECT_EQ(store_.GetInt(setting::kFlag190k.name, 0), 0);
  EXPECT_EQ(store_.GetString(setting::kLastDir.name, setting::kLastDir.defaultValue,
                             setting::kLastDir.readSize),
            ".");
  EXPECT_FALSE(fs_.Exists("zorbly.ini"));
}

TEST_F(IniSettingsStoreTest, FirstWriteCreatesFileAndSection) {
  ASSERT_TRUE(store_.WriteString("famicart", "/home/u/goodFamicart.lst"));
  EXPECT_EQ(File(), "[config]\r\nfamicart=/home/u/goodFamicart.lst\r\n");
  ASSERT_TRUE(store_.WriteString("flag190k", "1"));
  EXPECT_EQ(File(), "[config]\r\nfamicart=/home/u/goodFamicart.lst\r\nflag190k=1\r\n");
  EXPECT_EQ(store_.GetInt("flag190k", 0), 1);
}

TEST_F(IniSettingsStoreTest, WritesKeepEveryOtherLineByteForByte) {
  struct Case {
    const char* name;
    std::string before;
    std::string_view key;
    std::string_view value;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"replace in place, keeping the spelling and line end",
       "; mine\r\n[Config]\r\n  FLAG190K = 5 \r\nother = x \r\n",
       "flag190k", "1",
       "; mine\r\n[Config]\r\nFLAG190K=1\r\nother = x \r\n"},
      {"add to the section before the next one and its blank line",
       "[config]\nlastdir=.\n\n[other]\nk=v\n",
       "savelist", "0",
       "[config]\nlastdir=.\nsavelist=0\n\n[other]\nk=v\n"},
      {"add after a last line without line end",
       "[config]\r\nlastdir=.",
       "savelist", "1",
       "[config]\r\nlastdir=.\r\nsavelist=1\r\n"},
      {"add the section to a file without it",
       "[other]\nk=v",
       "outputfile", "out.gba",
       "[other]\nk=v\n[config]\noutputfile=out.gba\n"},
      {"only the first of two keys changes",
       "[config]\r\na=1\r\na=2\r\n",
       "A", "3",
       "[config]\r\na=3\r\na=2\r\n"},
      {"odd bytes elsewhere survive",
       "\xFF\0junk\r\r\n[config]\r\nk=\x01\r\n"s,
       "k", "v",
       "\xFF\0junk\r\r\n[config]\r\nk=v\r\n"s},
  };
  for (const Case& c : cases) {
    fs_.SetFile("zorbly.ini", c.before);
    ASSERT_TRUE(store_.WriteString(c.key, c.value)) << c.name;
    EXPECT_EQ(File(), c.after) << c.name;
  }
}

TEST_F(IniSettingsStoreTest, CheckStateFiveReadsAsOnAndIsRewrittenAsOne) {
  fs_.SetFile("zorbly.ini", "[config]\r\nflag190k=5\r\nusedownload=1\r\n");
  const bool checked = store_.GetInt(setting::kFlag190k.name, 0) != 0;
  EXPECT_TRUE(checked);
  ASSERT_TRUE(store_.WriteString(setting::kFlag190k.name, checked ? "1" : "0"));
  EXPECT_EQ(File(), "[config]\r\nflag190k=1\r\nusedownload=1\r\n");
}

TEST_F(IniSettingsStoreTest, RefusedOrFailedWritesLeaveTheFile) {
  const std::string before = "[config]\r\nk=v\r\n";
  fs_.SetFile("zorbly.ini", before);
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"k", "two\r\nlines"},
           {"k", "nul\0"s},
           {"", "v"},
           {"a=b", "v"},
           {"[config]", "v"},
           {" k", "v"},
       }) {
    EXPECT_FALSE(store_.WriteString(key, value)) << key << "=" << value;
  }
  fs_.FailWritesAfter(3);
  EXPECT_FALSE(store_.WriteString("k", "w"));
  fs_.FailWritesAfter(std::nullopt);
  fs_.FailCommits(true);
  EXPECT_FALSE(store_.WriteString("k", "w"));
  fs_.FailCommits(false);
  fs_.FailReadsAfter("zorbly.ini", 2);
  EXPECT_FALSE(store_.WriteString("k", "w"));  // an unreadable file is not clobbered
  fs_.FailOpens("zorbly.ini");
  EXPECT_FALSE(store_.WriteString("k", "w"));
  EXPECT_EQ(File(), before);
  EXPECT_EQ(fs_.OpenOutputCount(), 0u);
}

TEST_F(IniSettingsStoreTest, FileIsReadOnceAndWritesGoToTheFileAsItIsNow) {
  fs_.SetFile("zorbly.ini", "[config]\r\nflag190k=1\r\n");
  EXPECT_EQ(store_.GetInt("flag190k", 0), 1);
  fs_.FailOpens("zorbly.ini");  // later reads don't go to the file again
  EXPECT_EQ(store_.GetInt("FLAG190K", 0), 1);
  EXPECT_EQ(store_.GetString("lastdir", ".", 256), ".");

  MemoryFileSystem fs;
  IniFileSettingsStore store{fs, "zorbly.ini"};
  fs.SetFile("zorbly.ini", "[config]\r\nflag190k=1\r\n");
  EXPECT_EQ(store.GetInt("flag190k", 0), 1);
  fs.SetFile("zorbly.ini", "; edited by hand\r\n[config]\r\nflag190k=1\r\nsavelist=1\r\n");
  ASSERT_TRUE(store.WriteString("autonumber", "1"));
  EXPECT_EQ(fs.FileText("zorbly.ini"),
            "; edited by hand\r\n[config]\r\nflag190k=1\r\nsavelist=1\r\nautonumber=1\r\n");
  EXPECT_EQ(store.GetInt("autonumber", 0), 1);  // reads see what was written
  EXPECT_EQ(store.GetInt("savelist", 0), 1);
}

TEST_F(IniSettingsStoreTest, HostileFilesDoNotUpsetReading) {
  const std::vector<std::string> files = {
      std::string(100000, '['),
      "[config" + std::string(100000, ' '),
      "[config]\n" + std::string(100000, '=') + "\n",
      "[config]\nflag190k=" + std::string(100000, '9'),
      "[config]\0\nflag190k=1\n"s,
  };
  for (const std::string& file : files) {
    fs_.SetFile("zorbly.ini", file);
    IniFileSettingsStore store_{fs_, "zorbly.ini"};
    store_.GetInt("flag190k", 0);
    store_.GetString("flag190k", "", 16384);
    EXPECT_TRUE(store_.WriteString("flag190k", "0"));
    EXPECT_EQ(store_.GetInt("flag190k", 7), 0);
  }
}

}  // namespace
}  // namespace zorbly
