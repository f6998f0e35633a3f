#include "core/db/title_database.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/io/memory_file_system.h"
#include "db_text.h"

namespace zorbly {
namespace {

std::string Lines(int count, const std::string& line) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line + "\r\n";
  return text;
}

TEST(TitleDatabaseTest, HeaderMustBeExactAndAmongTheFirst15Lines) {
  const std::string game = DbText("!Zelda^a^b^c^d^0000002A^x\r\n");
  struct Case {
    const char* name;
    std::string file;
    int result;
    std::size_t titles;
  };
  const std::vector<Case> cases = {
      {"header on line 15", Lines(14, "junk") + "[GAMES]\r\n" + game, 1, 1},
      {"header on line 16", Lines(15, "junk") + "[GAMES]\r\n" + game, 0, 0},
      {"header with LF", "[GAMES]\n" + game, 1, 1},
      {"header followed by a blank", "[GAMES] \r\n" + game, 0, 0},
      {"header in lower case", "[games]\r\n" + game, 0, 0},
      {"header as the whole file", "[GAMES]", 1, 0},
      {"empty file", "", 0, 0},
      // A 600-byte first line is two pieces, so the header is on "line" 16.
      {"long lines count as pieces", Lines(13, "junk") + std::string(600, 'x') + "\n[GAMES]\n" + game, 0, 0},
  };
  for (const Case& c : cases) {
    MemoryFileSystem fs;
    fs.SetFile("db", c.file);
    TitleDatabase titles;
    EXPECT_EQ(titles.ReadGoodNesFile(fs, "db"), c.result) << c.name;
    EXPECT_EQ(titles.size(), c.titles) << c.name;
  }
}

TEST(TitleDatabaseTest, MissingFileGivesZero) {
  MemoryFileSystem fs;
  TitleDatabase titles;
  EXPECT_EQ(titles.ReadGoodNesFile(fs, "nowhere"), 0);
}

TEST(TitleDatabaseTest, GameLines) {
  struct Case {
    const char* name;
    std::string line;
    std::optional<std::uint32_t> crc;  // nullopt: skipped
    std::string title;
  };
  const std::vector<Case> cases = {
      {"upper-case crc", "!Metroid^a^b^c^d^1234ABCD^e", 0x1234ABCD, "Metroid"},
      {"lower-case crc", "!Metroid^a^b^c^d^1234abcd^", 0x1234ABCD, "Metroid"},
      {"0x crc with blanks", "!Metroid^a^b^c^d^ 0x1234AbCd^", 0x1234ABCD, "Metroid"},
      {"first character never counts", "^Kid Icarus^a^b^c^d^00000007^", 7, "Kid Icarus"},
      {"empty title", "!^a^b^c^d^00000008^", 8, ""},
      {"empty field 2 still reads field 6", "!Title^^b^c^d^00000009^e^f", 9, "Title"},
      {"all middle fields empty", "!Title^^^^^0000000A^", 0xA, "Title"},
      {"long title kept whole", "!" + std::string(40, 'T') + "^a^b^c^d^B^", 0xB,
       std::string(40, 'T')},
      {"field 6 not closed", "!Title^a^b^c^d^0000000C", std::nullopt, ""},
      {"too few fields", "!Title^a^b^0000000D^", std::nullopt, ""},
      {"field 6 not hexadecimal", "!Title^a^b^c^d^zz^", std::nullopt, ""},
      {"field 6 empty", "!Title^a^b^c^d^^", std::nullopt, ""},
      {"nul ends the line", std::string("!Ti\0tle^a^b^c^d^E^", 18), std::nullopt, ""},
      {"blank line", "", std::nullopt, ""},
      {"one character", "!", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    MemoryFileSystem fs;
    fs.SetFile("db", "[GAMES]\r\n" + DbText(c.line) + "\r\n");
    TitleDatabase titles;
    ASSERT_EQ(titles.ReadGoodNesFile(fs, "db"), 1) << c.name;
    if (!c.crc) {
      EXPECT_EQ(titles.size(), 0u) << c.name;
      continue;
    }
    ASSERT_EQ(titles.size(), 1u) << c.name;
    const std::string* title = titles.FindTitle(*c.crc);
    ASSERT_NE(title, nullptr) << c.name;
    EXPECT_EQ(*title, c.title) << c.name;
  }
}

TEST(TitleDatabaseTest, LaterLinesWinAlsoAcrossFiles) {
  MemoryFileSystem fs;
  fs.SetFile("one", DbText("[GAMES]\n!Old^a^b^c^d^1^\n!New^a^b^c^d^0x1^\n!Other^a^b^c^d^2^\n"));
  fs.SetFile("two", DbText("[GAMES]\n!Newest^a^b^c^d^2^\n"));
  TitleDatabase titles;
  ASSERT_EQ(titles.ReadGoodNesFile(fs, "one"), 1);
  ASSERT_EQ(titles.ReadGoodNesFile(fs, "two"), 1);
  EXPECT_EQ(titles.size(), 2u);
  EXPECT_EQ(*titles.FindTitle(1), "New");
  EXPECT_EQ(*titles.FindTitle(2), "Newest");
  EXPECT_EQ(titles.FindTitle(3), nullptr);
}

TEST(TitleDatabaseTest, EachPieceOfALongLineIsALineOfItsOwn) {
  // The second 511-byte piece of this line is a game line by itself.
  const std::string line = std::string(511, 'x') + DbText("!Tail^a^b^c^d^77^");
  MemoryFileSystem fs;
  fs.SetFile("db", "[GAMES]\n" + line + "\n");
  TitleDatabase titles;
  ASSERT_EQ(titles.ReadGoodNesFile(fs, "db"), 1);
  ASSERT_NE(titles.FindTitle(0x77), nullptr);
  EXPECT_EQ(*titles.FindTitle(0x77), "Tail");
}

TEST(TitleDatabaseTest, HostileInputIsSkippedQuietly) {
  std::mt19937 random(99);
  std::string garbage(200000, '\0');
  for (char& c : garbage) c = static_cast<char>(random() % 256);
  const std::vector<std::string> files = {
      garbage,
      "[GAMES]\n" + garbage,
      "[GAMES]\n" + std::string(100000, '\xAC') + "\n",
      "[GAMES]\n" + std::string(100000, 'a') + DbText("^^^^^^"),
      std::string("[GAMES]\0\n", 9) + std::string(1000, '\0'),
  };
  for (const std::string& file : files) {
    MemoryFileSystem fs;
    fs.SetFile("db", file);
    TitleDatabase titles;
    titles.ReadGoodNesFile(fs, "db");
    for (std::uint32_t crc = 0; crc < 4; ++crc) titles.FindTitle(crc);
  }
}

}  // namespace
}  // namespace zorbly
