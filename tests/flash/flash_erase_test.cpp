// Which blocks the loader erases: only at chunk starts on block boundaries,
// never blank blocks, and the parameter-block rules of each kind.
#include <gtest/gtest.h>

#include <set>

#include "flash_test_support.h"
#include "sim/cartridge/command_sequence_flash_chip.h"
#include "sim/cartridge/intel_flash_chip.h"

namespace zorbly::flash_test {
namespace {

// Start offsets of the physical blocks erased at least once (both chips of a
// pair report the same start).
std::set<std::uint32_t> ErasedBlocks(const sim::FlashCartridge& cart) {
  std::set<std::uint32_t> starts;
  for (const auto& b : cart.Blocks()) {
    if (b.eraseCount > 0) starts.insert(b.start);
  }
  return starts;
}

std::set<std::uint32_t> Steps(std::uint32_t start, std::uint32_t step, int count) {
  std::set<std::uint32_t> starts;
  for (int i = 0; i < count; ++i) starts.insert(start + static_cast<std::uint32_t>(i) * step);
  return starts;
}

struct Identified {
  explicit Identified(const char* name) : entry(sim::FindInCatalogue(name)), cart(entry.make({})), s(cart) {}
  const sim::CatalogueCartridge& entry;
  std::shared_ptr<sim::FlashCartridge> cart;
  FlashSession s;
};

TEST(FlashWriteErase, ThreeChunksEraseOnlyTheFirstBlockAndTakeEveryWord) {
  Identified t("intel-8896-pair");
  FillRandom(*t.cart, 0, 0x40000, 1);
  t.s.Identify();
  const auto data = RandomBytes(0x9000, 2);
  std::vector<std::uint32_t> words = {protocol::kFlashWrite, 0, 0x9000, 0};
  const auto payload = ToWords(data);
  EXPECT_EQ(payload.size(), 9216u);
  words.insert(words.end(), payload.begin(), payload.end());
  // A call right behind the data is served only if the write took exactly its words.
  t.s.session.console().Write32(0x02030000, 0x600DCA11u);
  words.insert(words.end(), {protocol::kReadMemory, 0x02030000, 4, 0});
  ASSERT_EQ(t.s.session.Send(words), StopReason::kWaitingForLink);
  EXPECT_EQ(t.s.session.Receive(1), std::vector<std::uint32_t>{0x600DCA11u});
  EXPECT_EQ(ErasedBlocks(*t.cart), (std::set<std::uint32_t>{0}));
  for (std::uint32_t o = 0; o < 0x9000; o += 2) {
    ASSERT_EQ(t.cart->Peek(o), data[o] | data[o + 1] << 8) << std::hex << o;
  }
}

TEST(FlashWriteErase, OffsetOffTheChunkGridErasesNothing) {
  Identified t("intel-8896-pair");
  FillRandom(*t.cart, 0x20000, 0x40000, 3);  // the next block holds data
  t.s.Identify();
  ASSERT_EQ(t.s.Write(protocol::kFlashWrite, 0x2000, RandomBytes(0x20000, 4)), StopReason::kWaitingForLink);
  EXPECT_EQ(t.cart->TotalErases(), 0u);
}

TEST(EraseBlock, ParameterBlockRules) {
  struct Case {
    const char* cartridge;
    std::uint32_t offset;
    std::set<std::uint32_t> erased;
  };
  const Case cases[] = {
      // 64 KB from 0x3F4000 reach past the parameter region; the erase goes by 0x3F0000.
      {"sharp-00e2", 0x3F4000, Steps(0x3F0000, 0x2000, 8)},
      {"sharp-00e2", 0x7F0000, Steps(0x7F0000, 0x2000, 8)},
      {"sharp-00e2", 0x3E0000, {0x3E0000}},
      {"intel-8897", 0x0, Steps(0, 0x2000, 8)},
      {"intel-8897", 0x10000, {0x10000}},
      {"intel-8897-pair", 0x10000, Steps(0, 0x4000, 8)},
      {"intel-8897-pair", 0x20000, {0x20000}},
      {"intel-8897-two-pairs", 0x800000, Steps(0x800000, 0x4000, 8)},
      {"intel-8896-pair", 0x7E0000, Steps(0x7E0000, 0x4000, 8)},
      {"intel-8896-pair", 0x0, {0x0}},
      {"intel-88cc-two-pairs", 0x17E0000, Steps(0x17E0000, 0x4000, 8)},
      {"page-001c-two-pairs", 0xFE0000, Steps(0xFE0000, 0x4000, 8)},
      {"sequence-22da", 0xF0000, {0xF0000, 0xF8000, 0xFA000, 0xFC000}},
      {"sequence-22da", 0x12345, {0x10000}},
      {"sequence-22c4", 0x1F0000, {0x1F0000, 0x1F8000, 0x1FA000, 0x1FC000}},
      {"intel-0018", 0x60000, {0x60000}},
      {"intel-8802-pair", 0x1FC0000, {0x1FC0000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cartridge) + " at " + std::to_string(c.offset));
    Identified t(c.cartridge);
    const std::uint32_t from = c.offset & ~(t.entry.blockSize - 1);
    FillRandom(*t.cart, from, std::min(from + 2 * t.entry.blockSize, t.entry.capacity), 5);
    t.s.Identify();
    EXPECT_EQ(CallForOneWord(t.s.session, protocol::kEraseBlock, c.offset), protocol::kSessionMarker);
    EXPECT_EQ(ErasedBlocks(*t.cart), c.erased);
    for (std::uint32_t start : c.erased) {
      EXPECT_EQ(t.cart->Peek(start), 0xFFFF);
    }
    EXPECT_TRUE(t.cart->AllInReadArrayMode());
    EXPECT_EQ(t.cart->faults(), t.entry.startsLocked ? 1u : 0u);
  }
}

TEST(EraseBlock, BlankBlockIsLeftAloneButAcknowledged) {
  for (const char* name : {"intel-0017", "sequence-22c4", "intel-88c5-pair"}) {
    SCOPED_TRACE(name);
    Identified t(name);
    t.s.Identify();
    EXPECT_EQ(CallForOneWord(t.s.session, protocol::kEraseBlock, 0), protocol::kSessionMarker);
    EXPECT_EQ(t.cart->TotalErases(), 0u);
  }
}

TEST(EraseBlock, CommandSequenceEraseGivesUpAtTheTimeOutBit) {
  sim::CommandSequenceChipConfig config;
  config.device = 0x22DA;
  config.geometry.chipBytes = 0x100000;
  config.geometry.mainBlockBytes = 0x10000;
  config.geometry.topSectorBytes = {0x8000, 0x2000, 0x2000, 0x4000};
  config.eraseTimesOut = true;
  std::vector<std::unique_ptr<sim::FlashChip>> chips;
  chips.push_back(std::make_unique<sim::CommandSequenceFlashChip>(config));
  auto* chip = static_cast<sim::CommandSequenceFlashChip*>(chips.front().get());
  auto cart = std::make_shared<sim::FlashCartridge>(std::move(chips), false);
  cart->Poke(0x20000, 0x1234);
  FlashSession s(cart);
  ASSERT_EQ(s.Identify(), (CartAnswer{5, 0x100000, 0x10000}));
  EXPECT_EQ(CallForOneWord(s.session, protocol::kEraseBlock, 0x20000), protocol::kSessionMarker);
  EXPECT_EQ(chip->timeOuts(), 1u);
  EXPECT_TRUE(cart->AllInReadArrayMode());
}

TEST(FlashProgram, SingleChipUsesTheWriteBufferOnAlignedGroups) {
  struct Case {
    std::uint32_t offset;
    std::uint32_t halfwords;
    std::uint32_t buffered;
    std::uint32_t singles;
  };
  const Case cases[] = {
      {0x20, 40, 2, 8},
      {0x10, 40, 2, 8},   // 8 singles up to the 32-byte line, then two full lines
      {0x22, 40, 1, 24},  // the second line would run past the data
      {0x0, 15, 0, 15},
      {0x0, 16, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    Identified t("intel-0016");
    t.s.Identify();
    auto& chip = static_cast<sim::IntelFlashChip&>(t.cart->chip(0));
    const std::uint32_t programsBefore = chip.wordPrograms();  // the identification's stray one
    const auto data = RandomBytes(c.halfwords * 2, c.offset);
    ASSERT_EQ(t.s.Write(protocol::kFlashProgram, c.offset, data), StopReason::kWaitingForLink);
    EXPECT_EQ(chip.bufferedPrograms(), c.buffered);
    EXPECT_EQ(chip.wordPrograms() - programsBefore, c.singles);
    EXPECT_EQ(t.cart->TotalErases(), 0u);
    for (std::uint32_t i = 0; i < c.halfwords; ++i) {
      ASSERT_EQ(t.cart->Peek(c.offset + 2 * i), data[2 * i] | data[2 * i + 1] << 8) << i;
    }
  }
}

// A call may start between two words and end inside a halfword: on chip
// pairs every unit then straddles the two chips the other way round, which
// the steady-state runs leave to the general path.
TEST(FlashProgram, AnOffsetBetweenWordsHoldsExactlyTheData) {
  constexpr std::uint32_t kOffset = 0x20006;
  constexpr std::uint32_t kLength = 0x2A3;
  for (const char* name : {"intel-0017", "intel-0016-pair", "sharp-00e2", "sequence-22da", "intel-8897",
                           "intel-88c4-pair", "page-001c-pair"}) {
    SCOPED_TRACE(name);
    Identified t(name);
    t.s.Identify();
    const auto data = RandomBytes(kLength, 3);
    ASSERT_EQ(t.s.Write(protocol::kFlashProgram, kOffset, data), StopReason::kWaitingForLink);
    EXPECT_EQ(t.s.session.PendingToLoader(), 0u);
    std::size_t wrong = 0;
    for (std::uint32_t o = kOffset - 0x40; o < kOffset + kLength + 0x40; o += 2) {
      std::uint16_t expected = 0xFFFF;
      for (std::uint32_t b = 0; b < 2; ++b) {
        const std::uint32_t i = o + b - kOffset;
        if (o + b >= kOffset && i < kLength) {
          expected = static_cast<std::uint16_t>((expected & ~(0xFF << (8 * b))) | data[i] << (8 * b));
        }
      }
      wrong += t.cart->Peek(o) != expected;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(t.cart->TotalErases(), 0u);
    EXPECT_TRUE(t.cart->AllInReadArrayMode());
    EXPECT_EQ(t.cart->faults(), t.entry.startsLocked ? 1u : 0u);
  }
}

}  // namespace
}  // namespace zorbly::flash_test
