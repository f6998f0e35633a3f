// CartInfo and MapperInfo on the real loader against every modelled chip set.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "flash_test_support.h"
#include "sim/cartridge/empty_slot.h"
#include "sim/cartridge/mapper.h"
#include "sim/cartridge/rom_cartridge.h"

namespace zorbly::flash_test {
namespace {

// Cells the identification must leave alone: the start of the array and the
// places (repeated through the slot) where the mapper's registers and unlock
// writes land on a cartridge that has no mapper.
const std::uint32_t kWatched[] = {0x016B592E, 0x01E2468A, 0x0142468A,
                                  0x0130ECA8, 0x0002468A, 0x0000ECA8, 0x00ECA800, 0x000268A0};

}  // namespace
}  // namespace zorbly::flash_test

namespace zorbly::sim {
void PrintTo(const CatalogueCartridge& entry, std::ostream* os) { *os << entry.name; }
}  // namespace zorbly::sim

namespace zorbly::flash_test {
namespace {

class CatalogueCartInfo : public ::testing::TestWithParam<sim::CatalogueCartridge> {};

TEST_P(CatalogueCartInfo, ReportsKindAndLeavesChipsReadableAndUnlocked) {
  const sim::CatalogueCartridge& entry = GetParam();
  auto cart = entry.make({});
  for (std::uint32_t o = 0x100; o < 0x400; o += 2) cart->Poke(o, static_cast<std::uint16_t>(0xA000 + o));
  for (std::uint32_t o : kWatched) cart->Poke(o, 0x1357);
  const std::uint32_t lockedBefore = cart->AnyLocked();
  EXPECT_EQ(lockedBefore, entry.startsLocked);

  FlashSession s(cart);
  EXPECT_EQ(s.Identify(), (CartAnswer{entry.kind, entry.capacity, entry.blockSize}));
  EXPECT_EQ(s.session.console().Read32(kTopParameterBlocksAddress), entry.topParameterBlocks);
  EXPECT_TRUE(cart->AllInReadArrayMode());
  EXPECT_FALSE(cart->AnyLocked());
  // On a cartridge without a mapper the page write starts a word program,
  // which a locked block refuses (and counts); nothing else may go wrong.
  EXPECT_EQ(cart->faults(), entry.startsLocked ? 1u : 0u);
  for (std::uint32_t o = 0x100; o < 0x400; o += 2) ASSERT_EQ(cart->Peek(o), 0xA000 + o) << std::hex << o;
  for (std::uint32_t o : kWatched) {
    if (o >= 0x400) {
      EXPECT_EQ(cart->Peek(o), 0x1357) << std::hex << o;
    }
  }
  EXPECT_EQ(CallForOneWord(s.session, protocol::kMapperInfo), 0u);
}

TEST_P(CatalogueCartInfo, BehindAMapperIsIdentifiedTheSameAndFindsTheMapper) {
  const sim::CatalogueCartridge& entry = GetParam();
  auto cart = entry.make({});
  auto mapper = std::make_shared<sim::Mapper>(cart);
  FlashSession s(mapper);
  EXPECT_EQ(s.Identify(), (CartAnswer{entry.kind, entry.capacity, entry.blockSize}));
  EXPECT_EQ(CallForOneWord(s.session, protocol::kMapperInfo), 1u);
  EXPECT_EQ(mapper->page(), 0x0000);
  EXPECT_EQ(mapper->mode(), 0x9413);
  EXPECT_TRUE(cart->AllInReadArrayMode());
  EXPECT_FALSE(cart->AnyLocked());
}

INSTANTIATE_TEST_SUITE_P(Flash, CatalogueCartInfo, ::testing::ValuesIn(sim::FlashCatalogue()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

TEST(CartInfo, WithoutFlashChips) {
  struct Case {
    const char* what;
    std::shared_ptr<sim::CartridgeDevice> cart;
    CartAnswer expected;
  };
  auto huge = std::make_shared<sim::RomCartridge>(0x2000000, "FULL SLOT", "AFUL");
  const Case cases[] = {
      {"empty slot", std::make_shared<sim::EmptySlot>(), {0, 0, 0}},
      {"4 MB ROM", std::make_shared<sim::RomCartridge>(0x400000, "ZORBLY", "AZBE"), {1, 0x400000, 0}},
      {"1 MB ROM", std::make_shared<sim::RomCartridge>(0x100000, "ZORBLY", "AZBE"), {1, 0x100000, 0}},
      {"32 MB ROM", huge, {1, 0x2000000, 0}},
      {"ROM without logo", std::make_shared<sim::RomCartridge>(std::vector<std::uint8_t>(0x1000, 0x55)), {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlashSession s(c.cart);
    EXPECT_EQ(s.Identify(), c.expected);
    EXPECT_EQ(CallForOneWord(s.session, protocol::kMapperInfo), 0u);
  }
}

TEST(CartInfo, RomBehindAMapper) {
  auto rom = std::make_shared<sim::RomCartridge>(0x800000, "ZORBLY", "AZBE");
  FlashSession s(std::make_shared<sim::Mapper>(rom));
  EXPECT_EQ(s.Identify(), (CartAnswer{1, 0x800000, 0}));
  EXPECT_EQ(CallForOneWord(s.session, protocol::kMapperInfo), 1u);
}

TEST(CartInfo, MapperInfoFollowsTheLastIdentification) {
  auto rom = std::make_shared<sim::RomCartridge>(0x100000, "ZORBLY", "AZBE");
  FlashSession s(std::make_shared<sim::Mapper>(rom));
  s.Identify();
  ASSERT_EQ(CallForOneWord(s.session, protocol::kMapperInfo), 1u);
  s.session.console().PlugCartridge(rom);
  s.Identify();
  EXPECT_EQ(CallForOneWord(s.session, protocol::kMapperInfo), 0u);
}

}  // namespace
}  // namespace zorbly::flash_test
