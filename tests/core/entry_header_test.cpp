/*
 * Checks the entry header and the titles written into it. Serialize must lay out 48 bytes: a
 * 32-byte title field that always ends in a zero, then four little-endian words. MakeOutputTitle
 * must fit a number, a marker and the title into 31 bytes, cutting UTF-8 titles only at whole
 * characters. IsSmallEntry must hold at exactly 195584 bytes.
 */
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
  // In order: romSize, flags, followAddress (where -2 becomes FE FF FF FF), then a zero word, each
  // little-endian.
  const std::uint8_t tail[] = {0x14, 0xA0, 0x00, 0x00, 0x25, 0x00, 0x00, 0x80,
                               0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
  std::copy(std::begin(tail), std::end(tail), expected.begin() + 32);
  auto bytes = header.Serialize();
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), expected);

  // The title field always keeps its terminating zero.
  header.title = std::string(40, 'T');
  bytes = header.Serialize();
  // A 40-letter title fills bytes 0 to 30, and byte 31 stays zero.
  EXPECT_EQ(bytes[30], 'T');
  EXPECT_EQ(bytes[31], 0);
  // ...and never ends inside a character: of 16 two-byte letters, 15 fit.
  header.title.clear();
  for (int i = 0; i < 16; ++i) header.title += "\u00e9";
  bytes = header.Serialize();
  // 15 two-byte letters take bytes 0 to 29, ending in A9. A 16th would need bytes 30 and 31 and
  // leave no zero, so it is dropped.
  EXPECT_EQ(bytes[29], 0xA9);
  EXPECT_EQ(bytes[30], 0);
}

TEST(EntryHeaderTest, OutputTitles) {
  const std::string t31(31, 'x');
  auto letters = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "\u00e9";  // two bytes each
    return text;
  };
  const std::string e31 = letters(31), e15 = letters(15), e14 = letters(14);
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
      {t31, 1, false, true, std::string(30, 'x') + "*"},  // the title gives way to the marker
      {t31, 1, false, false, t31},
      {t31, 100, true, true, "100* " + std::string(26, 'x')},
      {std::string(30, 'y'), 1, false, true, std::string(30, 'y') + "*"},
      // UTF-8 titles are cut at whole characters, never inside one.
      {e31, 1, false, true, e15 + "*"},
      {e31, 1, false, false, e15},
      {e31, 7, true, true, "7* " + e14},
      {std::string(30, 'z') + "\u00e9", 1, false, false, std::string(30, 'z')},
      {"\u30b2\u30fc\u30e0\u30b2\u30fc\u30e0\u30b2\u30fc\u30e0\u30b2\u30fc", 1, false, true,
       "\u30b2\u30fc\u30e0\u30b2\u30fc\u30e0\u30b2\u30fc\u30e0\u30b2*"},
  };
  // Each case is checked on its own, and the failure output names the title, position and both
  // switches.
  for (const auto& c : cases) {
    EXPECT_EQ(MakeOutputTitle(c.title, c.position, c.autonumber, c.marked), c.text)
        << c.title << " #" << c.position << " auto=" << c.autonumber << " marked=" << c.marked;
  }
}

TEST(EntryHeaderTest, SmallMeans191KilobytesWithTheHeader) {
  // 195536 plus the 48-byte header gives 195584, which is exactly 191 KB and still counts as
  // small.
  EXPECT_TRUE(IsSmallEntry(195584));    // a 195,536-byte ROM file
  // 195537 padded to 195540, plus 48, gives 195588, which is over the limit.
  EXPECT_FALSE(IsSmallEntry(195588));   // 195,537 bytes, padded to 195,540
  EXPECT_FALSE(IsSmallEntry(190 * 1024 + 1024 + 4));
}

}  // namespace
}  // namespace zorbly
