// FlashWrite end to end: the real loader streams data into every modelled
// chip set; afterwards the cartridge holds exactly the data, nothing outside
// the written blocks changed, and only blocks that held data were erased.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "flash_test_support.h"
#include "sim/cartridge/empty_slot.h"
#include "sim/cartridge/rom_cartridge.h"

namespace zorbly::flash_test {
namespace {

struct WriteCase {
  const char* cartridge;
  std::uint32_t offset;
  std::uint32_t length;
  int blankBlock;  // index of a block within the write left erased beforehand, or -1
};

void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << c.cartridge << " at 0x" << std::hex << c.offset << " length 0x" << c.length;
}

class FlashWriteEndToEnd : public ::testing::TestWithParam<WriteCase> {};

TEST_P(FlashWriteEndToEnd, CartridgeHoldsExactlyTheData) {
  const WriteCase& c = GetParam();
  const sim::CatalogueCartridge& entry = sim::FindInCatalogue(c.cartridge);
  auto cart = entry.make({});
  const std::uint32_t block = entry.blockSize;
  const std::uint32_t first = c.offset;
  const std::uint32_t last = (c.offset + c.length + block - 1) / block * block;
  const std::uint32_t before = first >= block ? first - block : 0;
  const std::uint32_t after = std::min(last + block, entry.capacity);
  FillRandom(*cart, before, after, 7);
  const std::uint32_t blankStart = first + static_cast<std::uint32_t>(c.blankBlock) * block;
  if (c.blankBlock >= 0) {
    for (std::uint32_t o = blankStart; o < blankStart + block; o += 2) cart->Poke(o, 0xFFFF);
  }
  std::vector<std::uint16_t> old;
  for (std::uint32_t o = 0; o < after; o += 2) old.push_back(o >= before ? cart->Peek(o) : 0xFFFF);

  FlashSession s(cart);
  ASSERT_EQ(s.Identify(), (CartAnswer{entry.kind, entry.capacity, entry.blockSize}));
  const std::vector<std::uint8_t> data = RandomBytes(c.length, c.offset ^ c.length);
  ASSERT_EQ(s.Write(protocol::kFlashWrite, c.offset, data), StopReason::kWaitingForLink);
  EXPECT_EQ(s.session.PendingToLoader(), 0u);

  for (std::uint32_t i = 0; i < c.length; ++i) {
    const std::uint16_t cell = cart->Peek((c.offset + i) & ~1u);
    const std::uint8_t byte = static_cast<std::uint8_t>(cell >> (8 * ((c.offset + i) & 1)));
    ASSERT_EQ(byte, data[i]) << "byte 0x" << std::hex << i;
  }
  for (std::uint32_t o = (c.offset + c.length + 1) & ~1u; o < last; o += 2) {
    ASSERT_EQ(cart->Peek(o), 0xFFFF) << "past the data at 0x" << std::hex << o;
  }
  for (std::uint32_t o = before; o < after; o += 2) {
    if (o >= first && o < last) continue;
    ASSERT_EQ(cart->Peek(o), old[o / 2]) << "outside the write at 0x" << std::hex << o;
  }
  for (const auto& b : cart->Blocks()) {
    const bool inWrite = b.start < last && b.start + b.span > first;
    const bool wasBlank = c.blankBlock >= 0 && b.start >= blankStart && b.start < blankStart + block;
    ASSERT_EQ(b.eraseCount, inWrite && !wasBlank ? 1u : 0u)
        << "block at 0x" << std::hex << b.start << " of chip " << b.chip;
  }
  EXPECT_TRUE(cart->AllInReadArrayMode());
  EXPECT_EQ(cart->faults(), entry.startsLocked ? 1u : 0u);  // the identification's refused stray program
}

const WriteCase kWriteCases[] = {
    {"intel-0017", 0x20000, 0x30001, 1},
    {"intel-0016-pair", 0x40000, 0x4A003, -1},
    {"intel-8801-two-pairs", 0x1000000, 0x8005, -1},
    {"sharp-00e2", 0x3E0000, 0x1C001, 0},
    {"sharp-00e2", 0x7E0000, 0x20000, -1},
    {"sequence-22da", 0xE0000, 0x1FFFF, -1},
    {"sequence-22c4", 0x1E0000, 0x12345, 0},
    {"intel-8897", 0x0, 0x14001, -1},
    {"intel-8897-two-pairs", 0x7E0000, 0x30001, -1},
    {"intel-88c4-pair", 0x7C0000, 0x3FFFF, -1},
    {"intel-88cd-two-pairs", 0x1000000, 0x21001, -1},
    {"intel-88cc-pair", 0x7C0000, 0x40000, 0},
    {"page-001c-two-pairs", 0x7E0000, 0x22003, -1},
    {"page-001c-pair", 0x20000, 0x201, -1},
};

INSTANTIATE_TEST_SUITE_P(Flash, FlashWriteEndToEnd, ::testing::ValuesIn(kWriteCases));

TEST(FlashWriteWithoutFlash, TakesEveryWordAndServesTheNextCall) {
  struct Case {
    const char* what;
    std::shared_ptr<sim::CartridgeDevice> cart;
    std::uint32_t code;
  };
  const Case cases[] = {
      {"empty slot, FlashWrite", std::make_shared<sim::EmptySlot>(), protocol::kFlashWrite},
      {"ROM, FlashWrite", std::make_shared<sim::RomCartridge>(0x100000, "ZORBLY", "AZBE"), protocol::kFlashWrite},
      {"ROM, FlashProgram", std::make_shared<sim::RomCartridge>(0x100000, "ZORBLY", "AZBE"),
       protocol::kFlashProgram},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlashSession s(c.cart);
    s.Identify();
    // Words that look like calls: if any were left, the loader would act on them.
    std::vector<std::uint8_t> data;
    for (int i = 0; i < 0x2401; ++i) {
      for (std::uint32_t w : {static_cast<std::uint32_t>(protocol::kCartInfo), 0u, 0u, 0u}) {
        for (int k = 0; k < 4; ++k) data.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
      }
    }
    data.resize(0x9001);
    ASSERT_EQ(s.Write(c.code, 0, data), StopReason::kWaitingForLink);
    EXPECT_EQ(s.session.PendingToLoader(), 0u);
    s.session.console().Write32(0x02030000, 0x600DCA11u);
    ASSERT_EQ(s.session.Call(protocol::kReadMemory, 0x02030000, 4), StopReason::kWaitingForLink);
    EXPECT_EQ(s.session.Receive(1), std::vector<std::uint32_t>{0x600DCA11u});
  }
}

}  // namespace
}  // namespace zorbly::flash_test
