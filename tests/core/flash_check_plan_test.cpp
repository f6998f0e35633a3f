// Which parts of which erase blocks the flash check compares, and the CRCs
// it expects there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/common/crc32.h"
#include "core/console/flash_check.h"
#include "core/console/loader_calls.h"

namespace zorbly::console {
namespace {

std::uint32_t CrcOf(const std::vector<std::uint8_t>& bytes) { return Crc32(bytes); }

TEST(FlashCheckPlan, BlocksAroundTheImage) {
  std::vector<std::uint8_t> image(0x2A000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);

  struct Case {
    const char* what;
    std::uint32_t start;
    std::uint32_t capacity;
    std::vector<CheckedBlock> expected;  // expectedCrc filled below
  };
  const std::uint32_t base = kCartridgeSpace;
  // Image from an erase-block boundary: whole blocks, the last one padded
  // with erased bytes to its end.
  std::vector<std::uint8_t> lastPadded(image.begin() + 0x20000, image.end());
  lastPadded.resize(0x10000, 0xFF);
  // Image after a realignment prefix: the first block is checked from the
  // image's start only.
  std::vector<std::uint8_t> afterPrefix(image.begin(), image.begin() + 0x8000);
  std::vector<std::uint8_t> secondAfterPrefix(image.begin() + 0x8000, image.begin() + 0x18000);
  std::vector<std::uint8_t> thirdAfterPrefix(image.begin() + 0x18000, image.begin() + 0x28000);
  std::vector<std::uint8_t> lastAfterPrefix(image.begin() + 0x28000, image.end());
  lastAfterPrefix.resize(0x10000, 0xFF);

  std::vector<std::uint8_t> first(image.begin(), image.begin() + 0x10000);
  std::vector<std::uint8_t> second(image.begin() + 0x10000, image.begin() + 0x20000);
  const Case cases[] = {
      {"aligned", base, 0x100000,
       {{base, base, 0x10000, CrcOf(first)},
        {base + 0x10000, base + 0x10000, 0x10000, CrcOf(second)},
        {base + 0x20000, base + 0x20000, 0x10000, CrcOf(lastPadded)}}},
      {"after prefix", base + 0x38000, 0x100000,
       {{base + 0x30000, base + 0x38000, 0x8000, CrcOf(afterPrefix)},
        {base + 0x40000, base + 0x40000, 0x10000, CrcOf(secondAfterPrefix)},
        {base + 0x50000, base + 0x50000, 0x10000, CrcOf(thirdAfterPrefix)},
        {base + 0x60000, base + 0x60000, 0x10000, CrcOf(lastAfterPrefix)}}},
      {"cut at the cartridge's end", base, 0x20000,
       {{base, base, 0x10000, CrcOf(first)}, {base + 0x10000, base + 0x10000, 0x10000, CrcOf(second)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlashImage target{c.start, image, 0x10000, c.capacity};
    const std::vector<CheckedBlock> plan = PlanBlocks(target);
    ASSERT_EQ(plan.size(), c.expected.size());
    for (std::size_t i = 0; i < plan.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(plan[i].blockAddress, c.expected[i].blockAddress);
      EXPECT_EQ(plan[i].checkAddress, c.expected[i].checkAddress);
      EXPECT_EQ(plan[i].checkLength, c.expected[i].checkLength);
      EXPECT_EQ(plan[i].expectedCrc, c.expected[i].expectedCrc);
    }
  }
}

// The sums cover the same bytes as the CRCs, the erased tail included, also
// when the image does not end on a whole word.
TEST(FlashCheckPlan, SumsCoverWhatTheCrcsCover) {
  for (const std::size_t length : {std::size_t{0x2A000}, std::size_t{0x2A003}}) {
    SCOPED_TRACE(length);
    std::vector<std::uint8_t> image(length);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 1);
    const FlashImage target{kCartridgeSpace + 0x38000, image, 0x10000, 0x100000};
    for (const CheckedBlock& block : PlanBlocks(target)) {
      SCOPED_TRACE(block.blockAddress);
      const std::size_t from = block.checkAddress - target.start;
      std::vector<std::uint8_t> held(image.begin() + static_cast<std::ptrdiff_t>(from),
                                     image.begin() + static_cast<std::ptrdiff_t>(
                                                         std::min<std::size_t>(from + block.checkLength, length)));
      held.resize(block.checkLength, 0xFF);
      EXPECT_EQ(block.expectedCrc, Crc32(held));
      EXPECT_EQ(block.expectedSum, BlockSum(held));
    }
  }
}

TEST(FlashCheckPlan, NothingToCheck) {
  const std::vector<std::uint8_t> image(100, 1);
  EXPECT_TRUE(PlanBlocks({kCartridgeSpace, {}, 0x10000, 0x100000}).empty());
  EXPECT_TRUE(PlanBlocks({kCartridgeSpace, image, 0, 0x100000}).empty());  // no erase blocks: not flash
}

}  // namespace
}  // namespace zorbly::console
