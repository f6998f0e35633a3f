#include "core/romlist/saved_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intake_fixture.h"

namespace zorbly {
namespace {

using testing::InesFile;

class SavedListTest : public ::testing::TestWithParam<char> {
 protected:
  void SetUp() override {
    sep = GetParam();
    fs = std::make_unique<MemoryFileSystem>(sep);
    for (const char* name : {"a.nes", "b.nes", "c.nes"}) fs->SetFile(Path({"roms", name}), InesFile(40));
    fs->SetFile(Path({"root", "", "r.nes"}), InesFile(40));
  }
  // Joins parts with the file system's separator.
  std::string Path(std::initializer_list<std::string> parts) const {
    std::string path;
    for (const std::string& part : parts) {
      if (&part != parts.begin()) path += sep;
      path += part;
    }
    return path;
  }
  RestoreReport Restore(const std::string& text) {
    fs->SetFile("saved.txt", text);
    return RestoreSavedList(*fs, "saved.txt", settings, titles, list);
  }
  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const RomEntry& e : list.entries()) paths.push_back(RomEntryPath(e, sep));
    return paths;
  }

  char sep = '/';
  std::unique_ptr<MemoryFileSystem> fs;
  SettingsDatabase settings;
  TitleDatabase titles;
  RomList list;
};

TEST_P(SavedListTest, LineIsThePathAndALineEnd) {
  RomEntry entry;
  entry.directory = std::make_shared<const std::string>(Path({"roms"}));
  entry.fileName = "a.nes";
  EXPECT_EQ(SavedListLine(RomEntryPath(entry, sep)), Path({"roms", "a.nes"}) + "\r\n");
}

TEST_P(SavedListTest, RestoresLinesInOrderThroughIntake) {
  const std::string a = Path({"roms", "a.nes"}), b = Path({"roms", "b.nes"}), c = Path({"roms", "c.nes"});
  const std::string other = sep == '/' ? "roms\\a.nes" : "roms/a.nes";  // the other platform's separator
  const struct {
    std::string text;
    std::vector<std::string> paths;
  } cases[] = {
      {a + "\r\n" + b + "\r\n" + c + "\r\n", {a, b, c}},
      {a + "\n" + a + "\n", {a, a}},                        // the same file twice, LF ends
      {a + "\r\n" + c, {a, c}},                             // last line without a line end
      {"\r\n\r\nno-separator\r\n" + other + "\r\n" + b + "\r\n", {b}},
      {Path({"roms", "missing.nes"}) + "\r\n" + c + "\r\n", {c}},
      {Path({"root", "", "r.nes"}) + "\r\n", {Path({"root", "", "r.nes"})}},  // doubled separator: root directory
      {std::string("\0\xFF", 2) + "\r\n" + a, {a}},
      {"", {}},
  };
  for (const auto& c2 : cases) {
    list = RomList();
    RestoreReport report = Restore(c2.text);
    EXPECT_TRUE(report.opened);
    EXPECT_EQ(Paths(), c2.paths) << c2.text;
    EXPECT_EQ(list.selectedIndex(), c2.paths.empty() ? -1 : 0);
  }
}

TEST_P(SavedListTest, EachLineGetsItsOwnDirectoryCopy) {
  const std::string a = Path({"roms", "a.nes"});
  Restore(a + "\n" + a + "\n");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_NE(list.entries()[0].directory.get(), list.entries()[1].directory.get());
  EXPECT_EQ(*list.entries()[0].directory, Path({"roms"}));
}

TEST_P(SavedListTest, OverlongLinesAreSkippedWhole) {
  // The tail of a long line must not be read as a path of its own, even
  // when it names a real file; lines at the buffer's edge too.
  const std::string a = Path({"roms", "a.nes"}), b = Path({"roms", "b.nes"});
  for (std::size_t padding : {16383 - a.size(), 16384 - a.size(), std::size_t{20000}, std::size_t{100000}}) {
    list = RomList();
    RestoreReport report = Restore(std::string(padding, 'x') + a + "\r\n" + b + "\r\n");
    EXPECT_EQ(Paths(), std::vector<std::string>{b}) << padding;
    EXPECT_EQ(report.overlongLines, 1u) << padding;
  }
  // 512 characters fit a line but not a path.
  list = RomList();
  RestoreReport report = Restore(Path({"roms", std::string(506, 'y'), "a.nes"}) + "\n");
  EXPECT_TRUE(list.empty());
  ASSERT_EQ(report.refused.size(), 1u);
  EXPECT_EQ(report.refused[0].refusal, IntakeRefusal::kPathTooLong);
}

TEST_P(SavedListTest, MissingListAddsNothing) {
  RestoreReport report = RestoreSavedList(*fs, "nowhere.txt", settings, titles, list);
  EXPECT_FALSE(report.opened);
  EXPECT_TRUE(list.empty());
}

INSTANTIATE_TEST_SUITE_P(Separators, SavedListTest, ::testing::Values('/', '\\'),
                         [](const auto& info) { return info.param == '/' ? "Slash" : "Backslash"; });

}  // namespace
}  // namespace zorbly
