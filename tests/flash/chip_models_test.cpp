// The chip models themselves: a model that forgives a wrong command sequence
// would hide the same fault in the loader.
#include <gtest/gtest.h>

#include <memory>

#include "sim/cartridge/command_sequence_flash_chip.h"
#include "sim/cartridge/flash_cartridge.h"
#include "sim/cartridge/intel_flash_chip.h"
#include "sim/cartridge/mapper.h"

namespace zorbly::sim {
namespace {

constexpr std::uint32_t kKB = 0x400;

FlashGeometry Uniform(std::uint32_t chipBytes, std::uint32_t blockBytes) {
  FlashGeometry g;
  g.chipBytes = chipBytes;
  g.mainBlockBytes = blockBytes;
  return g;
}

TEST(FlashGeometry, ParameterBlocksAndTopSectors) {
  FlashGeometry top = Uniform(0x800000, 64 * kKB);
  top.parameterBlockBytes = 8 * kKB;
  top.parameterRegionBytes = 64 * kKB;
  top.parameterSpanBytes = 0x400000;
  top.parametersAtTop = true;
  const auto topBlocks = MakeBlocks(top);
  EXPECT_EQ(topBlocks.size(), 2u * (63 + 8));
  EXPECT_EQ(topBlocks[63].start * 2, 0x3F0000u);
  EXPECT_EQ(topBlocks[63].size * 2, 8 * kKB);
  EXPECT_EQ(topBlocks[71].start * 2, 0x400000u);
  EXPECT_EQ(topBlocks[71].size * 2, 64 * kKB);

  FlashGeometry bottom = top;
  bottom.chipBytes = 0x400000;
  bottom.parametersAtTop = false;
  const auto bottomBlocks = MakeBlocks(bottom);
  EXPECT_EQ(bottomBlocks[7].start * 2, 0xE000u);
  EXPECT_EQ(bottomBlocks[8].start * 2, 0x10000u);
  EXPECT_EQ(bottomBlocks[8].size * 2, 64 * kKB);

  FlashGeometry sectors = Uniform(0x100000, 64 * kKB);
  sectors.topSectorBytes = {32 * kKB, 8 * kKB, 8 * kKB, 16 * kKB};
  const auto sectorBlocks = MakeBlocks(sectors);
  ASSERT_EQ(sectorBlocks.size(), 19u);
  const std::uint32_t starts[] = {0xF0000, 0xF8000, 0xFA000, 0xFC000};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sectorBlocks[15 + i].start * 2, starts[i]);
}

class IntelChipTest : public ::testing::Test {
 protected:
  IntelChipTest() {
    IntelChipConfig config;
    config.device = 0x88C4;
    config.geometry = Uniform(0x40000, 64 * kKB);
    config.bufferWords = 16;
    config.startsLocked = true;
    config.programReads = 2;
    config.eraseReads = 3;
    chip = std::make_unique<IntelFlashChip>(config);
  }
  // Status reads until ready; how many said busy.
  int BusyReads(std::uint32_t index) {
    int busy = 0;
    while ((chip->Read(index) & IntelFlashChip::kReady) == 0) ++busy;
    return busy;
  }
  void Unlock(std::uint32_t index) {
    chip->Write(index, 0x60);
    chip->Write(index, 0xD0);
  }
  std::unique_ptr<IntelFlashChip> chip;
};

TEST_F(IntelChipTest, IdentifierAndLockState) {
  chip->Write(0, 0x90);
  EXPECT_EQ(chip->Read(0), 0x0089);
  EXPECT_EQ(chip->Read(1), 0x88C4);
  EXPECT_EQ(chip->Read(2), 1);  // block 0 locked
  chip->Write(0, 0xFF);
  EXPECT_EQ(chip->Read(0), 0xFFFF);
}

// Bytes that are no command of the part (the mapper unlock values reach the
// chip as such) leave it in the read mode it was in.
TEST_F(IntelChipTest, UnknownCommandsKeepTheReadMode) {
  chip->array().Poke(0x100, 0x4242);
  const std::uint16_t unknown[] = {0x54, 0x34, 0x78, 0xCD, 0x13, 0x00, 0x41};  // 0x41: no pages here
  chip->Write(0x100, 0x90);
  for (std::uint16_t command : unknown) chip->Write(0x100, command);
  EXPECT_FALSE(chip->InReadArrayMode());
  EXPECT_EQ(chip->Read(0), 0x0089);
  chip->Write(0x100, 0x70);
  for (std::uint16_t command : unknown) chip->Write(0x100, command);
  EXPECT_EQ(chip->Read(0x100), IntelFlashChip::kReady);
  chip->Write(0x100, 0xFF);
  for (std::uint16_t command : unknown) chip->Write(0x100, command);
  EXPECT_EQ(chip->Read(0x100), 0x4242);
  EXPECT_EQ(chip->faults(), 0u);
}

TEST_F(IntelChipTest, LockedBlockRefusesEraseAndProgramUntilUnlocked) {
  chip->array().Poke(5, 0x1234);
  chip->Write(5, 0x40);
  chip->Write(5, 0x0000);
  EXPECT_EQ(chip->Read(5), IntelFlashChip::kReady | IntelFlashChip::kProgramError | IntelFlashChip::kLockedError);
  chip->Write(5, 0x50);
  chip->Write(5, 0x20);
  chip->Write(5, 0xD0);
  EXPECT_EQ(chip->Read(5), IntelFlashChip::kReady | IntelFlashChip::kEraseError | IntelFlashChip::kLockedError);
  EXPECT_EQ(chip->array().Read(5), 0x1234);
  EXPECT_EQ(chip->faults(), 2u);

  Unlock(0x8000);  // another block: this one stays locked
  EXPECT_TRUE(chip->IsLocked(5));
  Unlock(5);
  chip->Write(5, 0x20);
  chip->Write(5, 0xD0);
  EXPECT_EQ(BusyReads(5), 3);
  EXPECT_EQ(chip->array().Read(5), 0xFFFF);
}

TEST_F(IntelChipTest, ProgramClearsBitsOnlyAndStaysBusyForStatusReads) {
  Unlock(0);
  chip->array().Poke(3, 0xFF00);
  chip->Write(3, 0x10);
  chip->Write(3, 0x0F0F);
  chip->Write(3, 0xFF);  // ignored: the chip is busy
  EXPECT_EQ(chip->faults(), 1u);
  EXPECT_EQ(BusyReads(3), 2);
  chip->Write(3, 0xFF);
  EXPECT_EQ(chip->Read(3), 0x0F00);
}

TEST_F(IntelChipTest, BufferedProgramNeedsCountDataAndConfirm) {
  Unlock(0);
  chip->Write(16, 0xE8);
  EXPECT_EQ(chip->Read(16), 0x00);  // buffer not yet free: ask again
  chip->Write(16, 0xE8);
  EXPECT_EQ(chip->Read(16), 0x80);
  chip->Write(16, 3);
  for (std::uint32_t i = 0; i < 4; ++i) chip->Write(16 + i, static_cast<std::uint16_t>(0x100 + i));
  chip->Write(19, 0xD0);
  EXPECT_GT(BusyReads(19), 0);
  chip->Write(0, 0xFF);
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(chip->Read(16 + i), 0x100 + i);
  EXPECT_EQ(chip->bufferedPrograms(), 1u);

  // After 0xE8 the write that follows a free buffer is the word count, so a
  // status request there is a count far beyond the buffer; while the buffer
  // is not free only a repeated 0xE8 is expected.
  struct Broken {
    const char* what;
    int freeReads;
    std::uint16_t count;
    std::uint16_t confirm;
  };
  for (Broken b : {Broken{"count beyond the buffer", 2, 16, 0xD0}, Broken{"no confirm", 2, 0, 0xFF},
                   Broken{"status request once the buffer is free", 2, 0x70, 0xD0},
                   Broken{"status request while the buffer is not free", 0, 0x70, 0xD0}}) {
    SCOPED_TRACE(b.what);
    const std::uint32_t faults = chip->faults();
    chip->Write(32, 0xE8);
    for (int i = 0; i < b.freeReads; ++i) chip->Read(32);
    chip->Write(32, b.count);
    if (b.count == 0) {
      chip->Write(32, 0x5555);
      chip->Write(32, b.confirm);
    }
    EXPECT_EQ(chip->faults(), faults + 1);
    EXPECT_NE(chip->Read(32) & (IntelFlashChip::kEraseError | IntelFlashChip::kProgramError), 0);
    chip->Write(32, 0x50);
    chip->Write(32, 0xFF);
    EXPECT_EQ(chip->Read(32), 0xFFFF);
  }
}

TEST(CommandSequenceChip, UnlockCyclesAutoselectProgramAndSectorErase) {
  CommandSequenceChipConfig config;
  config.device = 0x22C4;
  config.geometry = Uniform(0x200000, 64 * kKB);
  config.geometry.topSectorBytes = {32 * kKB, 8 * kKB, 8 * kKB, 16 * kKB};
  config.programReads = 2;
  config.eraseReads = 3;
  CommandSequenceFlashChip chip(config);
  auto command = [&](std::uint16_t value, std::uint32_t at = 0x555) {
    chip.Write(0x555, 0xAA);
    chip.Write(0x2AA, 0x55);
    chip.Write(at, value);
  };

  chip.Write(0, 0x90);  // no unlock cycles: ignored
  EXPECT_EQ(chip.Read(0), 0xFFFF);
  command(0x90);
  EXPECT_EQ(chip.Read(0), 0x0004);
  EXPECT_EQ(chip.Read(1), 0x22C4);
  chip.Write(0, 0xF0);
  EXPECT_TRUE(chip.InReadArrayMode());

  command(0xA0);
  chip.Write(0x100, 0x1234);
  const std::uint16_t first = chip.Read(0x100);
  const std::uint16_t second = chip.Read(0x100);
  EXPECT_EQ(first & 0x80, 0x80);  // complement of bit 7 of 0x1234
  EXPECT_NE(first & 0x40, second & 0x40);
  EXPECT_EQ(chip.Read(0x100), 0x1234);

  command(0x80);
  // Halfword indices: 0xFE800 is byte 0x1FD000, inside the 16 KB top sector.
  command(0x30, 0xFE800);
  while (chip.Read(0xFE800) != 0xFFFF) {
  }
  EXPECT_EQ(chip.array().EraseCount(chip.array().BlockOf(0xFFFFF)), 1u);
  EXPECT_EQ(chip.array().EraseCount(chip.array().BlockOf(0xFD000)), 0u);  // the 8 KB sector below
  EXPECT_EQ(chip.array().EraseCount(chip.array().BlockOf(0x100)), 0u);

  chip.Write(0x555, 0xAA);
  chip.Write(0x123, 0x55);  // wrong address breaks the sequence
  chip.Write(0x555, 0xA0);
  chip.Write(0x200, 0x0000);
  EXPECT_EQ(chip.array().Read(0x200), 0xFFFF);
  EXPECT_GE(chip.faults(), 1u);
}

TEST(FlashCartridgeBus, PairsInterleaveByHalfwordAndRepeatThroughTheSlot) {
  std::vector<std::unique_ptr<FlashChip>> chips;
  for (int i = 0; i < 2; ++i) {
    IntelChipConfig config;
    config.geometry = Uniform(0x100000, 64 * kKB);
    chips.push_back(std::make_unique<IntelFlashChip>(config));
  }
  FlashChip* lower = chips[0].get();
  FlashChip* upper = chips[1].get();
  FlashCartridge cart(std::move(chips), true);
  cart.Poke(0, 0x1111);
  cart.Poke(2, 0x2222);
  cart.Poke(4, 0x3333);
  EXPECT_EQ(lower->array().Read(0), 0x1111);
  EXPECT_EQ(upper->array().Read(0), 0x2222);
  EXPECT_EQ(lower->array().Read(1), 0x3333);
  EXPECT_EQ(cart.Read16(0x200000 + 2), 0x2222);
}

// Writes the mapper unlock sequence, optionally one short in one step.
void WriteUnlock(Mapper& mapper, int shortStep = -1) {
  struct Step {
    std::uint32_t offset;
    std::uint16_t value;
    int times;
  };
  const Step steps[] = {{0x130ECA8, 0x5354, 1}, {0x2468A, 0x1234, 500}, {0xECA8, 0x5354, 1},
                        {0x2468A, 0x5354, 1},   {0x2468A, 0x5678, 500}, {0x130ECA8, 0x5354, 1},
                        {0x2468A, 0x5354, 1},   {0xECA800, 0x5678, 1},  {0x268A0, 0x1234, 1},
                        {0x2468A, 0xABCD, 500}, {0x130ECA8, 0x5354, 1}};
  for (int s = 0; s < 11; ++s) {
    for (int n = steps[s].times - (s == shortStep ? 1 : 0); n > 0; --n) mapper.Write16(steps[s].offset, steps[s].value);
  }
}

TEST(Mapper, RegistersOpenOnlyRightAfterTheWholeUnlockSequence) {
  auto inner = std::make_shared<FlashCartridge>(
      [] {
        std::vector<std::unique_ptr<FlashChip>> chips;
        IntelChipConfig config;
        config.geometry = Uniform(0x100000, 64 * kKB);
        chips.push_back(std::make_unique<IntelFlashChip>(config));
        return chips;
      }(),
      false);
  inner->Poke(0x10, 0xBEEF);
  Mapper mapper(inner);

  WriteUnlock(mapper, 4);  // 499 writes in a 500-write step
  mapper.Write16(Mapper::kBackupBankRegister, 3);
  EXPECT_EQ(mapper.BackupBank(), 0);
  EXPECT_EQ(mapper.unlocks(), 0u);

  WriteUnlock(mapper);
  mapper.Write16(Mapper::kBackupBankRegister, 3);
  EXPECT_EQ(mapper.BackupBank(), 3);
  mapper.Write16(Mapper::kModeRegister, 0x9413);  // needs a fresh unlock
  EXPECT_EQ(mapper.mode(), 0);

  WriteUnlock(mapper);
  mapper.Write16(Mapper::kPageRegister, 0x0010);
  EXPECT_NE(mapper.Read16(0x10), 0xBEEF);
  EXPECT_EQ(mapper.Read16(0x400), inner->Read16(0x400));
  WriteUnlock(mapper);
  mapper.Write16(Mapper::kPageRegister, 0x0000);
  EXPECT_EQ(mapper.Read16(0x10), 0xBEEF);
}

}  // namespace
}  // namespace zorbly::sim
