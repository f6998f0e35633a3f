// The memory models on their own, where a model fault would let a loader
// fault through (or fail a correct loader).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "sim/backup/cartridge_flash_backup.h"
#include "sim/backup/flash_backup.h"
#include "sim/backup/serial_eeprom.h"
#include "sim/backup/sram.h"
#include "sim/cartridge/empty_slot.h"

namespace zorbly::sim {
namespace {

// --- Serial EEPROM -------------------------------------------------------

std::vector<std::uint16_t> Bits(std::uint64_t value, int count) {
  std::vector<std::uint16_t> bits;
  for (int i = count - 1; i >= 0; --i) bits.push_back(static_cast<std::uint16_t>((value >> i) & 1));
  return bits;
}

void Append(std::vector<std::uint16_t>& to, const std::vector<std::uint16_t>& bits) {
  to.insert(to.end(), bits.begin(), bits.end());
}

void Send(SerialEeprom& part, const std::vector<std::uint16_t>& units) {
  for (auto unit : units) part.Write16(unit);
}

// The 68 answer units of a read request, bit 0 of each.
std::vector<std::uint16_t> ReadAnswer(SerialEeprom& part, std::uint32_t block, int addressBits) {
  std::vector<std::uint16_t> request = {1, 1};
  Append(request, Bits(block, addressBits));
  request.push_back(0);
  Send(part, request);
  std::vector<std::uint16_t> answer;
  for (int i = 0; i < 68; ++i) answer.push_back(part.Read16() & 1);
  return answer;
}

std::uint64_t ReadBlock(SerialEeprom& part, std::uint32_t block, int addressBits) {
  const auto answer = ReadAnswer(part, block, addressBits);
  std::uint64_t value = 0;
  for (int i = 4; i < 68; ++i) value = (value << 1) | answer[i];
  return value;
}

void WriteBlock(SerialEeprom& part, std::uint32_t block, int addressBits, std::uint64_t value) {
  std::vector<std::uint16_t> request = {1, 0};
  Append(request, Bits(block, addressBits));
  Append(request, Bits(value, 64));
  request.push_back(1);
  Send(part, request);
  while ((part.Read16() & 1) == 0) {
  }
}

std::uint64_t StoredBlock(SerialEeprom& part, std::uint32_t block) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | part.data()[block * 8 + i];
  return value;
}

TEST(SerialEepromModel, OnlyRequestsOfItsOwnWidthWork) {
  struct Case {
    std::uint32_t size;
    int requestBits;
    bool works;
  };
  constexpr std::uint64_t kValue = 0x0123456789ABCDEFull;
  for (const Case c : {Case{0x2000, 14, true}, Case{0x200, 6, true}, Case{0x2000, 6, false}, Case{0x200, 14, false}}) {
    SCOPED_TRACE(::testing::Message() << c.size << " bytes, " << c.requestBits << "-bit request");
    SerialEeprom part(c.size);
    const std::uint32_t block = c.requestBits == 14 ? 0x40 : 3;
    WriteBlock(part, block, c.requestBits, kValue);
    const std::uint64_t back = ReadBlock(part, block, c.requestBits);
    EXPECT_EQ(back == kValue, c.works);
    EXPECT_EQ(StoredBlock(part, block % (c.size / 8)) == kValue, c.works);
    // Whatever went before, a request of the right width is served.
    const int ownBits = c.size == 0x2000 ? 14 : 6;
    WriteBlock(part, 1, ownBits, ~kValue);
    EXPECT_EQ(ReadBlock(part, 1, ownBits), ~kValue);
  }
}

TEST(SerialEepromModel, BlockTravelsMostSignificantBitFirst) {
  SerialEeprom part(0x200);
  std::fill(part.data().begin(), part.data().end(), 0x00);
  part.data()[7 * 8 + 7] = 0x80;  // top bit of byte 7: the first data bit
  part.data()[7 * 8 + 0] = 0x01;  // bottom bit of byte 0: the last
  std::vector<std::uint16_t> expected(68, 0);
  expected[4] = 1;
  expected[67] = 1;
  EXPECT_EQ(ReadAnswer(part, 7, 6), expected);
}

TEST(SerialEepromModel, WriteIsBusyForAWhileAndIgnoresRequests) {
  SerialEeprom part(0x200, 5);
  std::vector<std::uint16_t> request = {1, 0};
  Append(request, Bits(2, 6));
  Append(request, Bits(0x1111, 64));
  request.push_back(1);
  Send(part, request);
  EXPECT_EQ(part.Read16() & 1, 0);
  // A write request while busy is dropped.
  request[7] = 1;  // block 3
  Send(part, request);
  int polls = 0;
  while ((part.Read16() & 1) == 0) ASSERT_LT(++polls, 100);
  EXPECT_EQ(StoredBlock(part, 2), 0x1111u);
  EXPECT_EQ(StoredBlock(part, 3), 0xFFFFFFFFFFFFFFFFull);
}

TEST(SerialEepromModel, StrayAccessesDoNotWedgeIt) {
  SerialEeprom part(0x2000);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(part.Read16() & 1, 1);
  Send(part, {0, 0, 1, 1, 0});       // a request cut short
  (void)part.Read16();
  Send(part, {1, 1, 0, 0});          // another one
  for (int i = 0; i < 30; ++i) (void)part.Read16();
  WriteBlock(part, 5, 14, 42);
  EXPECT_EQ(ReadBlock(part, 5, 14), 42u);
}

// --- Flash backup chips ---------------------------------------------------

void Command(FlashBackup& chip, std::uint8_t command) {
  chip.Write8(0x5555, 0xAA);
  chip.Write8(0x2AAA, 0x55);
  chip.Write8(0x5555, command);
}

void WaitReady(FlashBackup& chip) {
  int reads = 0;
  while (((chip.Read8(0) ^ chip.Read8(0)) & 0x40) != 0) ASSERT_LT(++reads, 1000);
}

void ProgramByte(FlashBackup& chip, std::uint32_t offset, std::uint8_t value) {
  Command(chip, 0xA0);
  chip.Write8(offset, value);
}

TEST(FlashBackupModel, IdentifiesAndLeavesIdentifierMode) {
  FlashBackup chip(0xBF, 0xD4);
  chip.data()[0] = 0x12;
  chip.data()[1] = 0x34;
  Command(chip, 0x90);
  EXPECT_EQ(chip.Read8(0), 0xBF);
  EXPECT_EQ(chip.Read8(1), 0xD4);
  Command(chip, 0xF0);
  EXPECT_EQ(chip.Read8(0), 0x12);
  Command(chip, 0x90);
  chip.Write8(0, 0xF0);  // the short reset works too
  EXPECT_EQ(chip.Read8(1), 0x34);
}

TEST(FlashBackupModel, ProgrammingClearsBitsOnlyAndTogglesWhileBusy) {
  FlashBackup chip(0xC2, 0x1C);
  chip.data()[0x10] = 0xF0;
  ProgramByte(chip, 0x10, 0x3C);
  EXPECT_TRUE(chip.busy());
  const std::uint8_t first = chip.Read8(0);
  const std::uint8_t second = chip.Read8(0);
  EXPECT_NE(first & 0x40, second & 0x40);
  WaitReady(chip);
  EXPECT_EQ(chip.Read8(0x10), 0x30);
  // Writes while busy are refused and counted, so a loader that does not
  // wait is caught; they do not shorten the busy time either.
  EXPECT_EQ(chip.faults(), 0u);
  ProgramByte(chip, 0x20, 0x00);
  ProgramByte(chip, 0x21, 0x00);
  EXPECT_EQ(chip.faults(), 4u);
  int reads = 0;
  while (chip.busy()) {
    chip.Read8(0);
    ++reads;
  }
  EXPECT_EQ(reads, 3);  // the byte program's whole busy time
  EXPECT_EQ(chip.Read8(0x20), 0x00);
  EXPECT_EQ(chip.Read8(0x21), 0xFF);
}

TEST(FlashBackupModel, SectorEraseNeedsTheFullSequence) {
  FlashBackup chip(0x32, 0x1B);
  std::fill(chip.data().begin(), chip.data().end(), 0x00);
  // A wrong address in the second unlock cancels the erase.
  Command(chip, 0x80);
  chip.Write8(0x5555, 0xAA);
  chip.Write8(0x2AAB, 0x55);
  chip.Write8(0x3000, 0x30);
  EXPECT_FALSE(chip.busy());
  EXPECT_EQ(chip.data()[0x3000], 0x00);

  Command(chip, 0x80);
  chip.Write8(0x5555, 0xAA);
  chip.Write8(0x2AAA, 0x55);
  chip.Write8(0x3456, 0x30);
  WaitReady(chip);
  EXPECT_EQ(chip.data()[0x2FFF], 0x00);
  EXPECT_EQ(chip.data()[0x3000], 0xFF);
  EXPECT_EQ(chip.data()[0x3FFF], 0xFF);
  EXPECT_EQ(chip.data()[0x4000], 0x00);
}

TEST(FlashBackupModel, PageWriteReplacesTheWholePage) {
  FlashBackup chip(0x1F, 0x3D);
  std::fill(chip.data().begin(), chip.data().end(), 0x00);
  Command(chip, 0xA0);
  for (std::uint32_t i = 0; i < 100; ++i) chip.Write8(0x180 + i, 0xA5);
  WaitReady(chip);  // the first read closes the load
  EXPECT_EQ(chip.data()[0x17F], 0x00);
  EXPECT_EQ(chip.data()[0x180], 0xA5);  // bits set again: no erase needed
  EXPECT_EQ(chip.data()[0x1E4], 0xFF);  // not loaded: erased
  EXPECT_EQ(chip.data()[0x200], 0x00);
  // This part has no sector erase.
  Command(chip, 0x80);
  chip.Write8(0x5555, 0xAA);
  chip.Write8(0x2AAA, 0x55);
  chip.Write8(0x0000, 0x30);
  EXPECT_EQ(chip.data()[0x0000], 0x00);
}

TEST(FlashBackupModel, BankSelectOnlyOn128KParts) {
  FlashBackup big(0xC2, 0x09);
  ASSERT_EQ(big.data().size(), 0x20000u);
  big.data()[0x10005] = 0x77;
  Command(big, 0xB0);
  big.Write8(0, 1);
  EXPECT_EQ(big.Read8(0x0E010005 - 0x0E000000), 0x77);  // the window repeats
  EXPECT_EQ(big.Read8(5), 0x77);
  ProgramByte(big, 6, 0x00);
  WaitReady(big);
  EXPECT_EQ(big.data()[0x10006], 0x00);

  FlashBackup small(0xC2, 0x1C);
  small.data()[0] = 0x11;
  Command(small, 0xB0);
  small.Write8(0, 1);
  EXPECT_EQ(small.Read8(0), 0x11);
  EXPECT_EQ(small.bank(), 0);
}

// --- Cartridge-flash backup area -----------------------------------------

constexpr std::uint32_t kArea = CartridgeFlashBackup::kAreaOffset;

void Pair(CartridgeFlashBackup& cart, std::uint32_t areaOffset, std::uint16_t first, std::uint16_t second) {
  cart.Write16(kArea + areaOffset, first);
  cart.Write16(kArea + areaOffset, second);
  int reads = 0;
  while ((cart.Read16(kArea + 0xFFFFE) & 0x80) == 0) ASSERT_LT(++reads, 1000);
}

TEST(CartridgeFlashBackupModel, LockedUntilUnlocked) {
  CartridgeFlashBackup cart(std::make_shared<EmptySlot>());
  cart.Write16(kArea, 0x90);
  EXPECT_EQ(cart.Read16(kArea), 0x00B0);
  EXPECT_EQ(cart.Read16(kArea + 2), 0x009F);

  Pair(cart, 0x100, 0x40, 0x1234);
  EXPECT_NE(cart.status() & CartridgeFlashBackup::kLockedError, 0);
  cart.Write16(kArea, 0x50);
  cart.Write16(kArea, 0xFF);
  EXPECT_EQ(cart.Read16(kArea + 0x100), 0xFFFF);

  Pair(cart, 0xFFFFE, 0x60, 0xD0);
  Pair(cart, 0x100, 0x40, 0x1234);
  cart.Write16(kArea, 0xFF);
  EXPECT_EQ(cart.Read16(kArea + 0x100), 0x1234);
}

TEST(CartridgeFlashBackupModel, EraseBlocksAre64KExceptTheTop) {
  CartridgeFlashBackup cart(std::make_shared<EmptySlot>());
  std::fill(cart.data().begin(), cart.data().end(), 0x00);
  Pair(cart, 0xFFFFE, 0x60, 0xD0);
  struct Case {
    std::uint32_t at;
    std::uint32_t start;
    std::uint32_t size;
  };
  for (const Case c : {Case{0x12000, 0x10000, 0x10000}, Case{0xF2100, 0xF2000, 0x2000}}) {
    Pair(cart, c.at, 0x20, 0xD0);
    EXPECT_EQ(cart.data()[c.start - 1], 0x00);
    EXPECT_EQ(cart.data()[c.start], 0xFF);
    EXPECT_EQ(cart.data()[c.start + c.size - 1], 0xFF);
    EXPECT_EQ(cart.data()[c.start + c.size], 0x00);
  }
  EXPECT_EQ(cart.erases(), 2u);
}

TEST(CartridgeFlashBackupModel, BusyChipTakesOnlyTheStatusRequest) {
  CartridgeFlashBackup cart(std::make_shared<EmptySlot>(), {.program = 3, .erase = 3});
  Pair(cart, 0xFFFFE, 0x60, 0xD0);
  cart.Write16(kArea + 0x10, 0x40);
  cart.Write16(kArea + 0x10, 0x0F0F);
  cart.Write16(kArea + 0x12, 0x40);  // refused: busy
  cart.Write16(kArea + 0x12, 0x0000);
  cart.Write16(kArea + 0x10, 0x70);  // taken
  EXPECT_EQ(cart.faults(), 2u);
  // The refused writes did not shorten the busy time.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cart.Read16(kArea) & 0x80, 0);
  EXPECT_EQ(cart.Read16(kArea) & 0x80, 0x80);
  cart.Write16(kArea, 0xFF);
  EXPECT_EQ(cart.Read16(kArea + 0x10), 0x0F0F);
  EXPECT_EQ(cart.Read16(kArea + 0x12), 0xFFFF);
}

// Game and saves share the chip: its read mode shows in both, and a command
// written anywhere in the chip sets it.
TEST(CartridgeFlashBackupModel, GameAndSaveAreaAreOneChip) {
  CartridgeFlashBackup cart(std::make_shared<EmptySlot>());
  cart.data()[0] = 0x34;
  cart.data()[1] = 0x12;
  cart.Write16(kArea, 0x90);
  EXPECT_EQ(cart.Read16(0x20000), 0x00B0);
  EXPECT_EQ(cart.Read16(0x20002), 0x009F);
  cart.Write16(0, 0x5354);  // not a command
  EXPECT_EQ(cart.Read16(kArea), 0x00B0);
  cart.Write16(0, 0xFF);
  EXPECT_TRUE(cart.InReadArrayMode());
  EXPECT_EQ(cart.Read16(kArea), 0x1234);
  EXPECT_EQ(cart.Read16(0x100), EmptySlot::OpenBus(0x100));

  Pair(cart, 0xFFFFE, 0x60, 0xD0);
  EXPECT_EQ(cart.Read16(0x100) & 0x80, 0x80);  // status, in the game area too
  cart.Write16(0x100, 0xFF);
  EXPECT_EQ(cart.Read16(kArea), 0x1234);

  // The game's cells are not modelled: changing them is a fault; a program
  // of 0xFFFF changes nothing and is not.
  cart.Write16(0x100, 0x40);
  cart.Write16(0x100, 0xFFFF);
  EXPECT_EQ(cart.faults(), 0u);
  while ((cart.Read16(0x100) & 0x80) == 0) {
  }
  cart.Write16(0x100, 0x40);
  cart.Write16(0x100, 0x0000);
  EXPECT_EQ(cart.faults(), 1u);
}

// --- SRAM -----------------------------------------------------------------

TEST(SramModel, MirrorsAndBanks) {
  Sram small(0x8000);
  small.Write8(0x8005, 0x42);
  EXPECT_EQ(small.Read8(0x0005), 0x42);
  EXPECT_EQ(small.Read8(0x18005), 0x42);

  std::uint16_t bank = 0;
  Sram big(0x20000, [&bank] { return bank; });
  big.Write8(0x8005, 0x42);
  bank = 1;
  big.Write8(0x8005, 0x43);
  EXPECT_EQ(big.Read8(0x18005), 0x43);  // the 64 KB window repeats
  bank = 0;
  EXPECT_EQ(big.Read8(0x8005), 0x42);
  EXPECT_EQ(big.Read8(0x0005), 0xFF);
}

}  // namespace
}  // namespace zorbly::sim
