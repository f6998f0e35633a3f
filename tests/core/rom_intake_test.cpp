#include "core/romlist/rom_intake.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/romlist/rom_list.h"
#include "intake_fixture.h"

namespace zorbly {
namespace {

using testing::GoodNesText;
using testing::InesFile;

class RomIntakeTest : public ::testing::Test {
 protected:
  Result<RomEntry, IntakeRefusal> Add(const std::string& name) {
    return AddRomFile(fs, settings, titles, dir, name);
  }
  void Put(const std::string& name, std::vector<std::uint8_t> bytes) { fs.SetFile("/roms/" + name, std::move(bytes)); }

  MemoryFileSystem fs{'/'};
  SettingsDatabase settings;
  TitleDatabase titles;
  std::shared_ptr<const std::string> dir = std::make_shared<const std::string>("/roms");
};

TEST_F(RomIntakeTest, SizeIsPaddedFileLengthPlusHeader) {
  const struct {
    std::size_t length;
    std::int32_t size;
  } cases[] = {{4, 52}, {16, 64}, {17, 68}, {24592, 24640}, {40977, 41028}, {40980, 41028}};
  for (const auto& c : cases) {
    Put("a.nes", InesFile(c.length));
    auto entry = Add("a.nes");
    ASSERT_TRUE(entry.ok()) << c.length;
    EXPECT_EQ(entry->size, c.size) << c.length;
  }
}

TEST_F(RomIntakeTest, CrcCoversBytesAfterTheInesHeader) {
  std::vector<std::uint8_t> bytes = InesFile(16, 0xEE);
  for (char c : std::string("123456789")) bytes.push_back(static_cast<std::uint8_t>(c));
  Put("check.nes", bytes);
  auto entry = Add("check.nes");
  ASSERT_TRUE(entry.ok());
  EXPECT_EQ(entry->crc, 0xCBF43926u);  // the standard check value of "123456789"

  // More than one 4,096-byte block: the header bytes still don't count.
  std::vector<std::uint8_t> big = InesFile(16 + 10000, 3);
  std::vector<std::uint8_t> other = big;
  other[5] ^= 0xFF;  // inside the header
  Put("big.nes", big);
  Put("other.nes", other);
  EXPECT_EQ(Add("big.nes")->crc, Add("other.nes")->crc);
  other[16 + 9999] ^= 1;  // last data byte
  Put("other.nes", other);
  EXPECT_NE(Add("big.nes")->crc, Add("other.nes")->crc);
}

TEST_F(RomIntakeTest, FilesOfAHeaderOrLessHaveTheCrcOfNoData) {
  for (std::size_t length : {4, 5, 15, 16}) {
    Put("short.nes", InesFile(length));
    auto entry = Add("short.nes");
    ASSERT_TRUE(entry.ok()) << length;
    EXPECT_EQ(entry->crc, 0u) << length;
  }
}

TEST_F(RomIntakeTest, RefusesWhatIsNotAnOpenableInesFile) {
  Put("empty.nes", {});
  Put("three.nes", {'N', 'E', 'S'});
  Put("lower.nes", {'n', 'e', 's', 0x1A, 0, 0});
  Put("nul.nes", std::vector<std::uint8_t>(64, 0));
  Put("garbage.nes", {0xFF, 0x00, 0x1A, 'N', 'E', 'S', 0x1A});
  Put("unreadable.nes", InesFile(100));
  fs.FailOpens("/roms/unreadable.nes");
  fs.AddDirectory("/roms/folder.nes");
  Put("broken.nes", InesFile(9000));
  fs.FailReadsAfter("/roms/broken.nes", 5000);
  // A valid ROM whose name would split a saved-list line in two.
  Put("a\n/roms/b.nes", InesFile(100));
  Put("cr\r.nes", InesFile(100));

  const struct {
    const char* name;
    IntakeRefusal refusal;
  } cases[] = {
      {"missing.nes", IntakeRefusal::kCantOpen},    {"folder.nes", IntakeRefusal::kCantOpen},
      {"unreadable.nes", IntakeRefusal::kCantOpen}, {"empty.nes", IntakeRefusal::kNotInes},
      {"three.nes", IntakeRefusal::kNotInes},       {"lower.nes", IntakeRefusal::kNotInes},
      {"nul.nes", IntakeRefusal::kNotInes},         {"garbage.nes", IntakeRefusal::kNotInes},
      {"broken.nes", IntakeRefusal::kReadError},   {"a\n/roms/b.nes", IntakeRefusal::kLineBreak},
      {"cr\r.nes", IntakeRefusal::kLineBreak},
  };
  for (const auto& c : cases) {
    auto entry = Add(c.name);
    ASSERT_FALSE(entry.ok()) << c.name;
    EXPECT_EQ(entry.error(), c.refusal) << c.name;
    EXPECT_FALSE(IntakeRefusalText(entry.error()).empty());
  }
}

TEST_F(RomIntakeTest, PathsBeyond511CharactersAreRefusedNotCut) {
  // 499 + '/' + 11 = 511 characters fit; one more doesn't, even though the
  // path cut to 511 would name an existing file.
  auto longDir = std::make_shared<const std::string>("/" + std::string(498, 'd'));
  fs.SetFile(*longDir + "/" + "abcdefg.nes", InesFile(40));
  fs.SetFile(*longDir + "/" + "abcdefg.nesx", InesFile(40));
  ASSERT_EQ(longDir->size() + 1 + 11, 511u);
  EXPECT_TRUE(AddRomFile(fs, settings, titles, longDir, "abcdefg.nes").ok());
  auto tooLong = AddRomFile(fs, settings, titles, longDir, "abcdefg.nesx");
  ASSERT_FALSE(tooLong.ok());
  EXPECT_EQ(tooLong.error(), IntakeRefusal::kPathTooLong);
}

TEST_F(RomIntakeTest, SettingsRecordWinsOverTitlesAndIsTakenUnchanged) {
  Put("Space_Race_(E).nes", InesFile(100, 1));
  Put("Dr_Space.nes", InesFile(100, 2));
  Put("Plain_Name_(U).nes", InesFile(100, 3));
  const std::uint32_t known = Add("Space_Race_(E).nes")->crc;
  const std::uint32_t titled = Add("Dr_Space.nes")->crc;

  settings.UpdateSettingsFromEntry(known, "My_Own (Title).v2", 0x25, -12);
  fs.SetFile("/titles.dat", GoodNesText({{"Should Not Win (U)", known}, {"Dr. Space (U)", titled}}));
  ASSERT_EQ(titles.ReadGoodNesFile(fs, "/titles.dat"), 1);

  auto fromSettings = Add("Space_Race_(E).nes");
  EXPECT_EQ(fromSettings->title, "My_Own (Title).v2");
  EXPECT_EQ(fromSettings->flags, 0x25);
  EXPECT_EQ(fromSettings->followAddress, -12);

  auto fromTitles = Add("Dr_Space.nes");
  EXPECT_EQ(fromTitles->title, "Dr");
  EXPECT_EQ(fromTitles->flags, 0);
  EXPECT_EQ(fromTitles->followAddress, 0);

  EXPECT_EQ(Add("Plain_Name_(U).nes")->title, "Plain Name");
}

TEST_F(RomIntakeTest, EntryKeepsTheSharedDirectoryAndCopiesTheName) {
  Put("a.nes", InesFile(20));
  std::string name = "a.nes";
  auto entry = AddRomFile(fs, settings, titles, dir, name);
  name = "changed";
  ASSERT_TRUE(entry.ok());
  EXPECT_EQ(entry->directory.get(), dir.get());
  EXPECT_EQ(entry->fileName, "a.nes");
  EXPECT_EQ(RomEntryPath(*entry, '/'), "/roms/a.nes");
}

TEST(RomListTest, FirstAppendSelectsAndTotalsAccumulate) {
  RomList list;
  EXPECT_EQ(list.selectedIndex(), -1);
  RomEntry a;
  a.size = 64;
  EXPECT_TRUE(list.Append(a));
  EXPECT_EQ(list.selectedIndex(), 0);
  EXPECT_FALSE(list.Append(a));  // the same file twice gives two entries
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(list.totalBytes(), 128);

  list.Select(1);
  EXPECT_FALSE(list.Append(a));  // an existing selection stays
  EXPECT_EQ(list.selectedIndex(), 1);
}

}  // namespace
}  // namespace zorbly
