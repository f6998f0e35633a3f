#include "core/build/entry_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorbly {
namespace {

TEST(EntryHeaderTest, SerialisesLittleEndianWithZeroFilledTitle) {
  EntryHeader header;
  header.title = "Big Game";
  header.romSize = 0x00A014;
  header.flags = 0x80000025;
  header.followAddress = -2;
  std::vector<std::uint8_t> expected(48, 0);
  std::string title = "Big Game";
  std::copy(title.begin(), title.end(), expected.begin());
  const std::uint8_t tail[] = {0x14, 0xA0, 0x00, 0x00, 0x25, 0x00, 0x00, 0x80,
                               0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
  std::copy(std::begin(tail), std::end(tail), expected.begin() + 32);
  auto bytes = header.Serialize();
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), expected);

  // The title field always keeps its terminating zero.
  header.title = std::string(40, 'T');
  bytes = header.Serialize();
  EXPECT_EQ(bytes[30], 'T');
  EXPECT_EQ(bytes[31], 0);
}

TEST(EntryHeaderTest, OutputTitles) {
  const std::string t31(31, 'x');
  const struct {
    std::string title;
    int position;
    bool autonumber;
    bool marked;
    std::string text;
  } cases[] = {
      {"Space Race", 7, true, false, "7. Space Race"},
      {"Space Race", 7, true, true, "7* Space Race"},
      {"Space Race", 12, false, false, "Space Race"},
      {"Space Race", 12, false, true, "Space Race*"},
      {"", 1, true, false, "1. "},
      {"", 1, false, true, "*"},
      {t31, 1, false, true, t31},                     // the marker falls beyond 31 characters
      {t31, 1, false, false, t31},
      {t31, 100, true, true, "100* " + std::string(26, 'x')},
      {std::string(30, 'y'), 1, false, true, std::string(30, 'y') + "*"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MakeOutputTitle(c.title, c.position, c.autonumber, c.marked), c.text)
        << c.title << " #" << c.position << " auto=" << c.autonumber << " marked=" << c.marked;
  }
}

TEST(EntryHeaderTest, SmallMeans191KilobytesWithTheHeader) {
  EXPECT_TRUE(IsSmallEntry(195584));    // a 195,536-byte ROM file
  EXPECT_FALSE(IsSmallEntry(195588));   // 195,537 bytes, padded to 195,540
  EXPECT_FALSE(IsSmallEntry(190 * 1024 + 1024 + 4));
}

}  // namespace
}  // namespace zorbly
