// The weak-cell model: a program that does not take, reported as done.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "sim/cartridge/flash_catalogue.h"
#include "sim/cartridge/intel_flash_chip.h"
#include "sim/cartridge/weak_cells.h"

namespace zorbly {
namespace {

// Word program (0x40, data), then status until ready; returns the status.
std::uint16_t Program(sim::CartridgeDevice& slot, std::uint32_t offset, std::uint16_t value) {
  slot.Write16(offset, 0x40);
  slot.Write16(offset, value);
  std::uint16_t status = 0;
  for (int i = 0; i < 100 && (status & 0x80) == 0; ++i) status = slot.Read16(offset);
  slot.Write16(offset, 0xFF);
  return status;
}

void EraseBlockAt(sim::CartridgeDevice& slot, std::uint32_t offset) {
  slot.Write16(offset, 0x20);
  slot.Write16(offset, 0xD0);
  for (int i = 0; i < 100 && (slot.Read16(offset) & 0x80) == 0; ++i) {
  }
  slot.Write16(offset, 0xFF);
}

TEST(WeakCells, ProgramReportsSuccessButStuckBitsStayUntilTheCellRecovers) {
  std::shared_ptr<sim::FlashCartridge> flash = sim::FindInCatalogue("intel-0017").make({});
  sim::WeakCells slot(flash, flash, {{0x100, 0x0081, 1}, {0x200, 0xFFFF, sim::WeakCells::kForever}});

  EXPECT_EQ(Program(slot, 0x100, 0x0000) & 0x7F, 0);  // ready, no error bits
  EXPECT_EQ(slot.Read16(0x100), 0x0081);
  EXPECT_EQ(Program(slot, 0x102, 0x1234), 0x80);  // a healthy neighbour
  EXPECT_EQ(slot.Read16(0x102), 0x1234);

  EraseBlockAt(slot, 0x100);
  EXPECT_EQ(slot.Read16(0x100), 0xFFFF);
  Program(slot, 0x100, 0x0000);
  EXPECT_EQ(slot.Read16(0x100), 0x0000);  // recovered after one failure

  for (int attempt = 0; attempt < 3; ++attempt) {
    EraseBlockAt(slot, 0x200);
    Program(slot, 0x200, 0x0F0F);
    EXPECT_EQ(slot.Read16(0x200), 0xFFFF);
  }
  EXPECT_EQ(slot.failedPrograms(), 4u);
}

}  // namespace
}  // namespace zorbly
