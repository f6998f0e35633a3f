#include "core/db/settings_database.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/io/memory_file_system.h"
#include "db_text.h"

namespace zorbly {
namespace {

// `count` two-byte UTF-8 letters.
std::string Letters(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "\u00e9";
  return text;
}

const std::string kHeader = DbText("Checksum^NES rom title^Color code^Details^Options\r\n");

class SettingsDatabaseTest : public testing::Test {
 protected:
  DatabaseFileKind Load(const std::string& text) {
    fs_.SetFile("list", text);
    return ReadDatabaseFile(fs_, "list", settings_, titles_);
  }
  std::string Write() {
    EXPECT_EQ(WriteSettingsFile(fs_, "out", settings_), SettingsFileWrite::kWritten);
    return fs_.FileText("out").value_or("<missing>");
  }

  MemoryFileSystem fs_;
  SettingsDatabase settings_;
  TitleDatabase titles_;
};

TEST_F(SettingsDatabaseTest, RecordLines) {
  struct Case {
    const char* name;
    std::string line;
    std::optional<std::uint32_t> crc;  // nullopt: ignored
    SettingsRecord record;
  };
  const std::vector<Case> cases = {
      {"all fields", "1234ABCD^Mario^Red^best one^|5|7", 0x1234ABCD, {"Mario", 1, "best one", 5, 7}},
      {"lower-case crc", "1234abcd^Mario^^^|0|0", 0x1234ABCD, {"Mario", 0, std::nullopt, 0, 0}},
      {"Yellow", "00000001^T^Yellow^^|0|0", 1, {"T", 2, std::nullopt, 0, 0}},
      {"Green", "00000001^T^Green^^|0|0", 1, {"T", 3, std::nullopt, 0, 0}},
      {"colour in lower case", "00000001^T^red^^|0|0", 1, {"T", 0, std::nullopt, 0, 0}},
      {"colour with a blank", "00000001^T^Red ^^|0|0", 1, {"T", 0, std::nullopt, 0, 0}},
      {"hex and octal options", "00000001^T^^^|0x20|010", 1, {"T", 0, std::nullopt, 32, 8}},
      {"signed options", "00000001^T^^^|-1|+3", 1, {"T", 0, std::nullopt, -1, 3}},
      {"options without leading bar", "00000001^T^^^0x20|7", 1, {"T", 0, std::nullopt, 0, 0}},
      {"second value missing", "00000001^T^^^|33", 1, {"T", 0, std::nullopt, 33, 0}},
      {"first value not a number", "00000001^T^^^|x|7", 1, {"T", 0, std::nullopt, 0, 0}},
      {"options out of range keep low 32 bits", "00000001^T^^^|99999999999|-99999999999", 1,
       {"T", 0, std::nullopt, 1215752191, -1215752191}},
      {"options field empty", "00000001^T^^^", 1, {"T", 0, std::nullopt, 0, 0}},
      {"separators in field 5 stay in it", "00000001^T^^^|1|2^x", 1, {"T", 0, std::nullopt, 1, 2}},
      {"40-character title cut to 31", "00000001^" + std::string(40, 'L') + "^^^|0|0", 1,
       {std::string(31, 'L'), 0, std::nullopt, 0, 0}},
      {"62-byte title cut at a whole character", "00000001^" + Letters(31) + "^^^|0|0", 1,
       {Letters(15), 0, std::nullopt, 0, 0}},
      {"crc not a number gives 0", "ZZZZZZZZ^T^^^|1|1", 0, {"T", 0, std::nullopt, 1, 1}},
      {"short crc field, separator still at byte 9", "AB^CDEFG^T^^|1|2", 0xAB,
       {"CDEFG", 0, std::nullopt, 1, 2}},
      {"7-digit crc", "234ABCD^T^^^|1|2", std::nullopt, {}},
      {"9-digit crc", "1234ABCDE^T^^^|1|2", std::nullopt, {}},
      {"three separators", "00000001^T^^|1|2", std::nullopt, {}},
      {"nul before the fields end", std::string("00000001\xACT\0\xAC\xAC\xAC|1|2", 17), std::nullopt, {}},
      {"blank line", "", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SettingsDatabase settings;
    TitleDatabase titles;
    fs_.SetFile("list", kHeader + DbText(c.line) + "\r\n");
    ASSERT_EQ(ReadDatabaseFile(fs_, "list", settings, titles), DatabaseFileKind::kFamicart) << c.name;
    if (!c.crc) {
      EXPECT_EQ(settings.size(), 0u) << c.name;
      continue;
    }
    ASSERT_EQ(settings.size(), 1u) << c.name;
    const SettingsRecord* record = settings.FindSettings(*c.crc);
    ASSERT_NE(record, nullptr) << c.name;
    EXPECT_EQ(record->title, c.record.title) << c.name;
    EXPECT_EQ(record->colorCode, c.record.colorCode) << c.name;
    EXPECT_EQ(record->details, c.record.details) << c.name;
    EXPECT_EQ(record->flags, c.record.flags) << c.name;
    EXPECT_EQ(record->followAddress, c.record.followAddress) << c.name;
  }
}

TEST_F(SettingsDatabaseTest, RecognisesTheFileKind) {
  EXPECT_EQ(Load(kHeader), DatabaseFileKind::kFamicart);
  EXPECT_EQ(settings_.size(), 0u);
  EXPECT_EQ(Load("C"), DatabaseFileKind::kFamicart);
  EXPECT_EQ(Load(DbText("[GAMES]\n!Title^a^b^c^d^5^\n")), DatabaseFileKind::kGoodNes);
  ASSERT_NE(titles_.FindTitle(5), nullptr);
  EXPECT_EQ(Load("checksum\n[GAMES]\n"), DatabaseFileKind::kGoodNes);  // lower-case c
  EXPECT_EQ(Load("not a database\n"), DatabaseFileKind::kNone);
  EXPECT_EQ(Load(""), DatabaseFileKind::kNone);
  EXPECT_EQ(ReadDatabaseFile(fs_, "missing", settings_, titles_), DatabaseFileKind::kNone);
  EXPECT_EQ(settings_.size(), 0u);
}

TEST_F(SettingsDatabaseTest, ReadsLfFilesAndKeepsTheLaterDuplicate) {
  ASSERT_EQ(Load(DbText("C\n00000001^First^Red^^|1|1\n00000001^Second^^^|2|2\n")),
            DatabaseFileKind::kFamicart);
  ASSERT_EQ(settings_.size(), 1u);
  EXPECT_EQ(settings_.FindSettings(1)->title, "Second");
  EXPECT_EQ(settings_.FindSettings(1)->colorCode, 0);
  EXPECT_EQ(Write(), kHeader + DbText("00000001^Second^^^|2|2\r\n"));
}

TEST_F(SettingsDatabaseTest, WritesInAscendingUnsignedOrderAndRoundTrips) {
  const std::string file = kHeader + DbText(
                                         "00000001^One^Green^note^|33|-4\r\n"
                                         "7FFFFFFF^Big^^^|0|0\r\n"
                                         "80000000^Top bit^Yellow^^|1|2\r\n"
                                         "FFFFFFFF^Last^Red^x^|-1|2147483647\r\n");
  // Out of order in the input, and with hex options that come back decimal.
  Load(kHeader + DbText("FFFFFFFF^Last^Red^x^|0xFFFFFFFF|0x7FFFFFFF\n"
                        "80000000^Top bit^Yellow^^|1|2\n"
                        "00000001^One^Green^note^|0x21|-4\n"
                        "7fffffff^Big^^^|0|0\n"));
  EXPECT_EQ(Write(), file);
  SettingsDatabase reread;
  fs_.SetFile("list", file);
  ReadDatabaseFile(fs_, "list", reread, titles_);
  EXPECT_EQ(WriteSettingsFile(fs_, "again", reread), SettingsFileWrite::kWritten);
  EXPECT_EQ(fs_.FileText("again"), file);
}

bool SameRecords(const SettingsDatabase& a, const SettingsDatabase& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [crc, record] : a.records()) {
    const SettingsRecord* other = b.FindSettings(crc);
    if (!other || other->title != record.title || other->colorCode != record.colorCode ||
        other->details != record.details || other->flags != record.flags ||
        other->followAddress != record.followAddress) {
      return false;
    }
  }
  return true;
}

TEST_F(SettingsDatabaseTest, LinesNeverOutgrowTheReaderAndRoundTripEqual) {
  // Options that come back longer than they were read, on lines of 509 to
  // 511 characters: the written line must still be read whole.
  for (const std::string options : {"", "|5", "|0x80000000|0x80000000", "|-0x80000000|0", "|0|0"}) {
    for (const std::size_t length : {509u, 510u, 511u}) {
      SCOPED_TRACE(options + " " + std::to_string(length));
      const std::string head = "0000ABCD^Title^Red^";
      const std::string details(length - head.size() - 1 - options.size(), 'd');
      SettingsDatabase first, second;
      fs_.SetFile("list", kHeader + DbText(head + details + "^" + options + "\r\n"));
      ASSERT_EQ(ReadDatabaseFile(fs_, "list", first, titles_), DatabaseFileKind::kFamicart);
      ASSERT_NE(first.FindSettings(0xABCD), nullptr);
      ASSERT_EQ(WriteSettingsFile(fs_, "out", first), SettingsFileWrite::kWritten);
      const std::string written = *fs_.FileText("out");
      for (std::size_t at = 0, end; (end = written.find("\r\n", at)) != std::string::npos; at = end + 2)
        EXPECT_LE(end - at, 510u);
      ASSERT_EQ(ReadDatabaseFile(fs_, "out", second, titles_), DatabaseFileKind::kFamicart);
      EXPECT_TRUE(SameRecords(first, second));
    }
  }
  // A change of flags that lengthens the line takes room from the details.
  SettingsDatabase db;
  fs_.SetFile("list", kHeader + DbText("0000ABCD^T^^" + std::string(490, 'd') + "^|0|0\r\n"));
  ReadDatabaseFile(fs_, "list", db, titles_);
  db.UpdateSettingsFromEntry(0xABCD, "T", INT32_MIN, INT32_MIN);
  SettingsDatabase reread;
  ASSERT_EQ(WriteSettingsFile(fs_, "out", db), SettingsFileWrite::kWritten);
  ReadDatabaseFile(fs_, "out", reread, titles_);
  EXPECT_TRUE(SameRecords(db, reread));
  EXPECT_EQ(reread.FindSettings(0xABCD)->followAddress, INT32_MIN);
}

TEST_F(SettingsDatabaseTest, UpdateKeepsColourAndDetails) {
  Load(kHeader + DbText("0000000A^Old^Green^my notes^|1|2\n"));
  settings_.UpdateSettingsFromEntry(0xA, "New", 0x25, 300);
  settings_.UpdateSettingsFromEntry(0xB, "Fresh", 4, 0);
  const SettingsRecord* kept = settings_.FindSettings(0xA);
  EXPECT_EQ(kept->title, "New");
  EXPECT_EQ(kept->colorCode, 3);
  EXPECT_EQ(kept->details, "my notes");
  EXPECT_EQ(kept->flags, 0x25);
  EXPECT_EQ(kept->followAddress, 300);
  const SettingsRecord* fresh = settings_.FindSettings(0xB);
  EXPECT_EQ(fresh->colorCode, 0);
  EXPECT_EQ(fresh->details, std::nullopt);
  EXPECT_EQ(Write(), kHeader + DbText("0000000A^New^Green^my notes^|37|300\r\n"
                                      "0000000B^Fresh^^^|4|0\r\n"));
}

TEST_F(SettingsDatabaseTest, TitlesThatWouldBreakTheLineAreMended) {
  settings_.UpdateSettingsFromEntry(1, std::string(50, 'x'), 0, 0);
  settings_.UpdateSettingsFromEntry(2, DbText("A^B\r\nC"), 0, 0);
  settings_.UpdateSettingsFromEntry(3, std::string("Nul\0after", 9), 0, 0);
  EXPECT_EQ(settings_.FindSettings(1)->title, std::string(31, 'x'));
  EXPECT_EQ(settings_.FindSettings(3)->title, "Nul");
  EXPECT_EQ(Write(), kHeader + DbText("00000001^" + std::string(31, 'x') + "^^^|0|0\r\n"
                                      "00000002^A B  C^^^|0|0\r\n"
                                      "00000003^Nul^^^|0|0\r\n"));
}

TEST_F(SettingsDatabaseTest, ColourNamesBothWays) {
  const std::vector<std::pair<int, std::string_view>> table = {
      {0, ""}, {1, "Red"}, {2, "Yellow"}, {3, "Green"}};
  for (const auto& [code, name] : table) {
    EXPECT_EQ(ColorNameFromCode(code), name);
    EXPECT_EQ(ColorCodeFromName(name), code);
  }
  EXPECT_EQ(ColorNameFromCode(4), "");
  EXPECT_EQ(ColorNameFromCode(-1), "");
  EXPECT_EQ(ColorCodeFromName("GREEN"), 0);
}

TEST_F(SettingsDatabaseTest, WriteProtectsOtherFilesAndFailsSafely) {
  settings_.UpdateSettingsFromEntry(1, "T", 0, 0);
  const std::string goodNes = DbText("[GAMES]\r\n!T^a^b^c^d^1^\r\n");

  EXPECT_EQ(WriteSettingsFile(fs_, "", settings_), SettingsFileWrite::kSkippedNoPath);

  fs_.SetFile("out", goodNes);
  EXPECT_EQ(WriteSettingsFile(fs_, "out", settings_), SettingsFileWrite::kSkippedNotFamicart);
  EXPECT_EQ(fs_.FileText("out"), goodNes);

  fs_.SetFile("out", "");  // an empty file has nothing to lose
  EXPECT_EQ(WriteSettingsFile(fs_, "out", settings_), SettingsFileWrite::kWritten);

  fs_.SetFile("out", "Checksum old\r\n");
  fs_.FailWritesAfter(10);
  EXPECT_EQ(WriteSettingsFile(fs_, "out", settings_), SettingsFileWrite::kFailed);
  fs_.FailWritesAfter(std::nullopt);
  fs_.FailCommits(true);
  EXPECT_EQ(WriteSettingsFile(fs_, "out", settings_), SettingsFileWrite::kFailed);
  fs_.FailCommits(false);
  fs_.FailReadsAfter("out", 0);
  EXPECT_EQ(WriteSettingsFile(fs_, "out", settings_), SettingsFileWrite::kFailed);
  fs_.FailOpens("out");  // there, but unreadable
  EXPECT_EQ(WriteSettingsFile(fs_, "out", settings_), SettingsFileWrite::kFailed);
  EXPECT_EQ(fs_.FileText("out"), "Checksum old\r\n");
  EXPECT_EQ(fs_.OpenOutputCount(), 0u);

  fs_.AddDirectory("dir");
  EXPECT_EQ(WriteSettingsFile(fs_, "dir", settings_), SettingsFileWrite::kFailed);
}

TEST_F(SettingsDatabaseTest, HostileInputIsSkippedQuietly) {
  std::mt19937 random(7);
  std::string garbage(200000, '\0');
  for (char& c : garbage) c = static_cast<char>(random() % 256);
  const std::vector<std::string> files = {
      "C" + garbage,
      "C\n" + std::string(100000, '\xAC'),
      "C\n" + std::string(8, '1') + std::string(100000, '\xAC') + "\n",
      "C\n00000001" + std::string(5000, '\0') + "\n",
      "C\n" + DbText("00000001^^^^") + std::string(100000, '|') + "\n",
  };
  for (const std::string& file : files) {
    SettingsDatabase settings;
    fs_.SetFile("list", file);
    EXPECT_EQ(ReadDatabaseFile(fs_, "list", settings, titles_), DatabaseFileKind::kFamicart);
    EXPECT_EQ(WriteSettingsFile(fs_, "out", settings), SettingsFileWrite::kWritten);
    for (const auto& [crc, record] : settings.records()) {
      EXPECT_LE(record.title.size(), kSettingsTitleLength);
    }
  }
}

}  // namespace
}  // namespace zorbly
