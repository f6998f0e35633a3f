// The backup calls of the real loader against the memory models: what lands
// in the memory, what comes back, and what is left alone.
#include <algorithm>

#include "tests/backup/backup_session.h"

namespace zorbly::sim::testing {
namespace {

using namespace zorbly::protocol;

template <typename Device>
void Fill(Device& device, std::uint32_t seed) {
  auto pattern = Pattern(device.data().size(), seed);
  std::copy(pattern.begin(), pattern.end(), device.data().begin());
}

TEST(SramCalls, RoundTripOn32K) {
  BackupSession s;
  auto sram = std::make_shared<Sram>(0x8000);
  s.console().PlugBackup(sram);
  ASSERT_EQ(s.Detect(), kSaveSram32K);

  const auto data = Pattern(0x8000, 11);
  s.Write(kSaveWrite, 0, data);
  EXPECT_EQ(Slice(sram->data(), 0, 0x8000), data);
  EXPECT_EQ(s.SaveRead(0, 0x8000), data);
  EXPECT_EQ(s.SaveRead(0x123, 5), Slice(data, 0x123, 5));
}

TEST(SramCalls, BankedRoundTripsReachEveryBankAndEndAtBankZero) {
  BackupSession s;
  auto sram = s.PlugBankedSram(0x20000);
  Fill(*sram, 12);
  ASSERT_EQ(s.Detect(), kSaveSramBanked);

  struct Span {
    std::uint32_t offset;
    std::uint32_t length;
  };
  // Inside bank 1, and straddling the boundary between banks 0 and 1.
  for (const Span span : {Span{0x10010, 0x40}, Span{0xFFE0, 0x40}}) {
    SCOPED_TRACE(span.offset);
    const auto data = Pattern(span.length, span.offset);
    s.Write(kSaveWrite, span.offset, data);
    EXPECT_EQ(s.mapper()->BackupBank(), 0);
    EXPECT_EQ(Slice(sram->data(), span.offset, span.length), data);
    EXPECT_EQ(s.SaveRead(span.offset, span.length), data);
    EXPECT_EQ(s.mapper()->BackupBank(), 0);
  }
}

TEST(SramCalls, BankUnitsCopyHalfABank) {
  BackupSession s;
  auto sram = s.PlugBankedSram(0x20000);
  Fill(*sram, 13);

  // Unit 3 is the upper 32 KB of bank 1.
  s.CallWithoutReply(kSaveBankRead, 3);
  EXPECT_EQ(s.console().ReadBytes(kDataBuffer, 0x8000), Slice(sram->data(), 0x18000, 0x8000));
  EXPECT_EQ(s.mapper()->BackupBank(), 0);

  // Unit 2 is the lower half of bank 1; the rest stays.
  const auto before = std::vector<std::uint8_t>(sram->data().begin(), sram->data().end());
  const auto data = Pattern(0x8000, 14);
  s.console().WriteBytes(kDataBuffer, data);
  s.CallWithoutReply(kSaveBankWrite, 2);
  EXPECT_EQ(Slice(sram->data(), 0x10000, 0x8000), data);
  EXPECT_EQ(Slice(sram->data(), 0, 0x10000), Slice(before, 0, 0x10000));
  EXPECT_EQ(Slice(sram->data(), 0x18000, 0x8000), Slice(before, 0x18000, 0x8000));
  EXPECT_EQ(s.mapper()->BackupBank(), 0);
}

// A 64 KB chip of each write method: two sectors written, their neighbours kept.
class Flash64KCalls : public ::testing::TestWithParam<std::pair<std::uint8_t, std::uint8_t>> {};

TEST_P(Flash64KCalls, SectorsRoundTrip) {
  const auto [manufacturer, device] = GetParam();
  BackupSession s;
  auto chip = std::make_shared<FlashBackup>(manufacturer, device);
  Fill(*chip, 15);
  s.console().PlugBackup(chip);
  ASSERT_EQ(s.Detect(), kSaveFlash64K);

  const auto before = std::vector<std::uint8_t>(chip->data().begin(), chip->data().end());
  const auto data = Pattern(0x2000, 16);
  s.Write(kSaveFlashWrite, 0x3000, data);
  EXPECT_EQ(Slice(chip->data(), 0x3000, 0x2000), data);
  EXPECT_EQ(Slice(chip->data(), 0, 0x3000), Slice(before, 0, 0x3000));
  EXPECT_EQ(Slice(chip->data(), 0x5000, 0xB000), Slice(before, 0x5000, 0xB000));
  EXPECT_EQ(s.SaveRead(0x3000, 0x2000), data);
  // Only the sector-erase chips are erased; the page-write chip must not be.
  EXPECT_EQ(chip->sectorErases(), manufacturer == 0x1F ? 0u : 2u);
  EXPECT_EQ(chip->faults(), 0u);  // no write while the chip was busy
}

INSTANTIATE_TEST_SUITE_P(BothMethods, Flash64KCalls,
                         ::testing::Values(std::make_pair(std::uint8_t{0x1F}, std::uint8_t{0x3D}),
                                           std::make_pair(std::uint8_t{0xBF}, std::uint8_t{0xD4}),
                                           std::make_pair(std::uint8_t{0x32}, std::uint8_t{0x1B})));

class Flash128KCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    chip = std::make_shared<FlashBackup>(0x62, 0x13);
    Fill(*chip, 17);
    s.console().PlugBackup(chip);
    ASSERT_EQ(s.Detect(), kSaveFlash128K);
  }
  BackupSession s;
  std::shared_ptr<FlashBackup> chip;
};

TEST_F(Flash128KCalls, WriteAcrossTheBankBoundary) {
  const auto data = Pattern(0x2000, 18);
  s.Write(kSaveFlashWrite, 0xF000, data);
  EXPECT_EQ(Slice(chip->data(), 0xF000, 0x2000), data);
  EXPECT_EQ(s.SaveRead(0xF000, 0x2000), data);
  EXPECT_EQ(chip->faults(), 0u);
}

TEST_F(Flash128KCalls, ReadsSelectTheBankOfEachByte) {
  const auto all = std::vector<std::uint8_t>(chip->data().begin(), chip->data().end());
  ASSERT_EQ(chip->bank(), 0);
  // From 0x10000: bank 1 before the first byte.
  EXPECT_EQ(s.SaveRead(0x10000, 16), Slice(all, 0x10000, 16));
  // From 0x8000 over 64 KB: bank 0 first, whatever the last read left, then bank 1 at 0x10000.
  EXPECT_EQ(s.SaveRead(0x8000, 0x10000), Slice(all, 0x8000, 0x10000));
  EXPECT_EQ(chip->bank(), 1);
  EXPECT_EQ(s.SaveRead(0x20, 16), Slice(all, 0x20, 16));
}

class CartridgeFlashCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    cart = std::make_shared<CartridgeFlashBackup>(std::make_shared<EmptySlot>());
    Fill(*cart, 19);
    s.console().PlugCartridge(cart);
    ASSERT_EQ(s.Detect(), kSaveCartFlash);
    before.assign(cart->data().begin(), cart->data().end());
  }
  BackupSession s;
  std::shared_ptr<CartridgeFlashBackup> cart;
  std::vector<std::uint8_t> before;
};

// The save area and the game are one chip: CartInfo's identifier command at
// 0x08000000 reaches the save area too, and its return to read mode there
// brings both back, whatever kind the cartridge turns out to be.
TEST_F(CartridgeFlashCalls, CartInfoLeavesTheSharedChipInReadMode) {
  EXPECT_TRUE(cart->InReadArrayMode());
  ASSERT_EQ(s.session().Call(kCartInfo), StopReason::kWaitingForLink);
  EXPECT_EQ(s.session().Receive(3).size(), 3u);
  EXPECT_TRUE(cart->InReadArrayMode());
  EXPECT_EQ(s.SaveRead(0x100, 16), Slice(before, 0x100, 16));
  EXPECT_EQ(cart->faults(), 0u);
}

TEST_F(CartridgeFlashCalls, FirstSectorOfABlockIsErasedAndProgrammed) {
  const auto data = Pattern(0x4000, 20);
  s.Write(kSaveFlashWrite, 0x10000, data);
  EXPECT_EQ(Slice(cart->data(), 0x10000, 0x2000), Slice(data, 0, 0x2000));
  EXPECT_EQ(s.SaveRead(0x10000, 0x2000), Slice(data, 0, 0x2000));
  EXPECT_EQ(cart->erases(), 1u);
  // Sector 9 was erased with its block, so it takes the data as written.
  EXPECT_EQ(Slice(cart->data(), 0x12000, 0x2000), Slice(data, 0x2000, 0x2000));
  // The write ends in read-array mode: the cartridge bus shows the data.
  EXPECT_EQ(s.console().Read16(0x0DF10000), data[0] | data[1] << 8);
  EXPECT_TRUE(cart->InReadArrayMode());
  EXPECT_EQ(cart->faults(), 0u);
}

TEST_F(CartridgeFlashCalls, LaterSectorOfABlockIsProgrammedWithoutErase) {
  const auto data = Pattern(0x2000, 21);
  s.Write(kSaveFlashWrite, 0x2000, data);
  EXPECT_EQ(cart->erases(), 0u);
  std::vector<std::uint8_t> expected(0x2000);
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = before[0x2000 + i] & data[i];
  EXPECT_EQ(Slice(cart->data(), 0x2000, 0x2000), expected);
  EXPECT_EQ(Slice(cart->data(), 0, 0x2000), Slice(before, 0, 0x2000));
  EXPECT_EQ(Slice(cart->data(), 0x4000, 0xC000), Slice(before, 0x4000, 0xC000));
}

TEST_F(CartridgeFlashCalls, EverySectorOfTheTop64KIsErased) {
  // Sectors 0x79 and 0x7E, the second with its extra command first.
  for (const std::uint32_t sector : {0x79u, 0x7Eu}) {
    SCOPED_TRACE(sector);
    const auto data = Pattern(0x2000, sector);
    s.Write(kSaveFlashWrite, sector * 0x2000, data);
    EXPECT_EQ(Slice(cart->data(), sector * 0x2000, 0x2000), data);
  }
  EXPECT_EQ(cart->erases(), 2u);
  EXPECT_EQ(Slice(cart->data(), 0xF0000, 0x2000), Slice(before, 0xF0000, 0x2000));
}

// One call over several erase blocks: the first block's erase runs while the
// data comes in, each later one starts and ends before its programs.
TEST_F(CartridgeFlashCalls, OneCallOverManyBlocksErasesEachOnce) {
  const auto data = Pattern(0x30000, 23);
  s.Write(kSaveFlashWrite, 0xD0000, data);
  EXPECT_EQ(Slice(cart->data(), 0xD0000, 0x30000), data);
  EXPECT_EQ(s.SaveRead(0xD0000, 0x30000), data);
  EXPECT_EQ(cart->erases(), 10u);  // 0xD0000, 0xE0000, the eight of the top 64 KB
  EXPECT_EQ(Slice(cart->data(), 0, 0xD0000), Slice(before, 0, 0xD0000));
  EXPECT_TRUE(cart->InReadArrayMode());
  EXPECT_EQ(cart->faults(), 0u);
}

TEST(EepromCalls, RoundTripBothSizes) {
  for (const std::uint32_t size : {0x200u, 0x2000u}) {
    SCOPED_TRACE(size);
    BackupSession s;
    auto part = std::make_shared<SerialEeprom>(size);
    s.console().PlugEeprom(part);
    ASSERT_EQ(s.Detect(), size == 0x200 ? kSaveEeprom512 : kSaveEeprom8K);

    const auto data = Pattern(size, size + 1);
    s.Write(kEepromWrite, 0, data);
    EXPECT_EQ(Slice(part->data(), 0, size), data);
    EXPECT_EQ(s.EepromRead(size), data);
  }
}

TEST(EepromCalls, WriteTakesTheOffsetButReadAlwaysStartsAtBlockZero) {
  BackupSession s;
  auto part = std::make_shared<SerialEeprom>(0x2000);
  Fill(*part, 22);
  s.console().PlugEeprom(part);
  ASSERT_EQ(s.Detect(), kSaveEeprom8K);

  const auto data = Pattern(16, 23);
  s.Write(kEepromWrite, 0x100, data);
  EXPECT_EQ(Slice(part->data(), 0x100, 16), data);
  EXPECT_EQ(s.Read(kEepromRead, 0x100, 16), Slice(part->data(), 0, 16));
}

TEST(EepromCalls, APartThatStaysBusyDoesNotHangTheWrite) {
  BackupSession s;
  auto part = std::make_shared<SerialEeprom>(0x2000, 0x100000);
  s.console().PlugEeprom(part);
  // The first probe write never finishes, so nothing answers.
  ASSERT_EQ(s.Detect(), kSaveNone);
  s.Write(kEepromWrite, 0, Pattern(8, 27));
  EXPECT_EQ(part->blockWrites(), 1u);
}

// Reads longer than the data buffer (256 KB up to the end of external work
// RAM): every byte asked for is sent, and nothing past the buffer is written.
TEST(ReadsBeyondTheBuffer, SendEveryByteAndLeaveTheLoaderIntact) {
  constexpr std::uint32_t kLength = 0x40000 + 0x22;  // a partial last word too
  struct Case {
    const char* name;
    std::uint32_t code;
    std::uint32_t size;  // 32 KB SRAM, or a 512-byte EEPROM
  };
  for (const Case c : {Case{"SaveRead", kSaveRead, 0x8000}, Case{"EepromRead", kEepromRead, 0x200}}) {
    SCOPED_TRACE(c.name);
    BackupSession s;
    std::span<std::uint8_t> contents;
    if (c.code == kSaveRead) {
      auto sram = std::make_shared<Sram>(c.size);
      Fill(*sram, 31);
      s.console().PlugBackup(sram);
      contents = sram->data();
    } else {
      auto part = std::make_shared<SerialEeprom>(c.size);
      Fill(*part, 32);
      s.console().PlugEeprom(part);
      contents = part->data();
    }
    ASSERT_NE(s.Detect(), kSaveNone);
    const auto resident = s.console().ReadBytes(0x03000000, 0x2000);

    const auto bytes = s.Read(c.code, 0, kLength);
    ASSERT_EQ(s.session().lastStop(), StopReason::kWaitingForLink);
    EXPECT_EQ(s.session().PendingToLoader(), 0u);
    // EepromRead reads whole blocks only; the last two bytes are not asked of the part.
    const std::uint32_t checked = c.code == kEepromRead ? kLength & ~7u : kLength;
    std::uint32_t wrong = 0;
    for (std::uint32_t i = 0; i < checked; ++i) wrong += bytes[i] != contents[i % c.size];
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(s.console().ReadBytes(0x03000000, 0x2000), resident);
    // The loader still serves calls.
    EXPECT_EQ(s.Read(c.code, 0, 8), Slice(contents, 0, 8));
  }
}

// SaveFlashWrite where there is no flash: memory untouched, still acknowledged.
TEST(SaveFlashWriteElsewhere, LeavesOtherMemoryUnchanged) {
  const auto data = Pattern(0x1000, 24);
  {
    BackupSession s;
    auto sram = std::make_shared<Sram>(0x8000);
    Fill(*sram, 25);
    s.console().PlugBackup(sram);
    ASSERT_EQ(s.Detect(), kSaveSram32K);
    const std::vector<std::uint8_t> before(sram->data().begin(), sram->data().end());
    s.Write(kSaveFlashWrite, 0, data);
    EXPECT_EQ(Slice(sram->data(), 0, 0x8000), before);
  }
  {
    BackupSession s;
    auto sram = s.PlugBankedSram(0x10000);
    Fill(*sram, 26);
    ASSERT_EQ(s.Detect(), kSaveSramBanked);
    const std::vector<std::uint8_t> before(sram->data().begin(), sram->data().end());
    s.Write(kSaveFlashWrite, 0x5000, data);
    EXPECT_EQ(Slice(sram->data(), 0, 0x10000), before);
  }
  for (const std::uint32_t size : {0x200u, 0x2000u}) {
    BackupSession s;
    auto part = std::make_shared<SerialEeprom>(size);
    Fill(*part, size);
    s.console().PlugEeprom(part);
    ASSERT_NE(s.Detect(), kSaveNone);
    const std::vector<std::uint8_t> before(part->data().begin(), part->data().end());
    s.Write(kSaveFlashWrite, 0, data);
    EXPECT_EQ(Slice(part->data(), 0, size), before);
  }
  {
    BackupSession s;
    ASSERT_EQ(s.Detect(), kSaveNone);
    s.Write(kSaveFlashWrite, 0, data);
  }
}

}  // namespace
}  // namespace zorbly::sim::testing
