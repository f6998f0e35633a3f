// Each chip model is busy for its own datasheet's times, typical or maximum.

#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "sim/cable/chip_busy_time.h"
#include "sim/cartridge/flash_catalogue.h"
#include "sim/cartridge/intel_flash_chip.h"

namespace zorbly::sim::testing {
namespace {

constexpr std::uint64_t kUs = 1'000;
constexpr std::uint64_t kMs = 1'000'000;

enum class Operation { kBlockErase, kWordProgram, kSectorErase, kSequenceProgram };

void Drive(ChipBusyTime& chips, Operation operation, std::uint32_t offset) {
  switch (operation) {
    case Operation::kBlockErase:
      chips.Write16(offset, 0x60);  // unlock first; parts that start unlocked take it too
      chips.Write16(offset, 0xD0);
      chips.Write16(offset, 0x20);
      chips.Write16(offset, 0xD0);
      break;
    case Operation::kWordProgram:
      chips.Write16(offset, 0x60);
      chips.Write16(offset, 0xD0);
      chips.Write16(offset, 0x40);
      chips.Write16(offset, 0x1234);
      break;
    case Operation::kSectorErase:
      for (std::uint16_t command : {0xAA, 0x55, 0x80, 0xAA, 0x55}) {
        chips.Write16(command == 0x55 ? 0x554 : 0xAAA, command);
      }
      chips.Write16(offset, 0x30);
      break;
    case Operation::kSequenceProgram:
      for (std::uint16_t command : {0xAA, 0x55, 0xA0}) chips.Write16(command == 0x55 ? 0x554 : 0xAAA, command);
      chips.Write16(offset, 0x1234);
      break;
  }
}

struct Case {
  const char* cart;
  Operation operation;
  std::uint32_t offset;
  std::uint64_t typicalNs;
  std::uint64_t maximumNs;
};

TEST(ChipBusyTimeTest, EachModelTakesItsOwnDatasheetTimes) {
  const Case cases[] = {
      {"intel-0016", Operation::kBlockErase, 0, 1'000 * kMs, 5'000 * kMs},
      {"intel-0016", Operation::kWordProgram, 0, 210 * kUs, 630 * kUs},
      {"intel-8801-pair", Operation::kWordProgram, 0, 210 * kUs, 630 * kUs},
      {"intel-88c4-pair", Operation::kBlockErase, 0, 1'000 * kMs, 5'000 * kMs},
      // The lower chip's top halfword: an 8 KB parameter block.
      {"intel-88c4-pair", Operation::kBlockErase, 4 * (0x200000 - 1), 500 * kMs, 4'000 * kMs},
      {"intel-88c4-pair", Operation::kWordProgram, 0, 12 * kUs, 200 * kUs},
      {"sharp-00e2", Operation::kWordProgram, 0, 12 * kUs, 200 * kUs},
      {"sequence-22da", Operation::kSectorErase, 0, 700 * kMs, 15'000 * kMs},
      {"sequence-22c4", Operation::kSequenceProgram, 0, 11 * kUs, 300 * kUs},
  };
  for (const Case& c : cases) {
    for (bool maximum : {false, true}) {
      SCOPED_TRACE(std::string(c.cart) + (maximum ? " maximum" : " typical") + " op " +
                   std::to_string(static_cast<int>(c.operation)));
      SimulatedTime time;
      ChipBusyTime chips(FindInCatalogue(c.cart).make({0, 0, 0}), time,
                         maximum ? ChipDurations::WorstCase() : ChipDurations{});
      Drive(chips, c.operation, c.offset);
      EXPECT_EQ(chips.busiestChipNs(), maximum ? c.maximumNs : c.typicalNs);
      EXPECT_EQ(chips.cartridge().faults(), 0u);
    }
  }
}

// A poll that runs from the datasheet time into the model's own busy reads
// sees one busy part: bit 6 toggles on every read across the two, and
// nothing is taken before the end.
TEST(ChipBusyTimeTest, TheHoldAndTheModelsOwnBusyReadsAreOneBusyPeriod) {
  SimulatedTime time;
  ChipBusyTime chips(FindInCatalogue("sequence-22da").make({.eraseReads = 3, .programReads = 2}), time);
  Drive(chips, Operation::kSequenceProgram, 0x100);
  std::vector<std::uint16_t> reads = {chips.Read16(0x100)};
  chips.Write16(0xAAA, 0xAA);  // refused: the part is busy
  EXPECT_EQ(chips.cartridge().faults(), 1u);
  time.Advance(5 * kUs);
  reads.push_back(chips.Read16(0x100));
  time.Advance(10 * kUs);  // the typical 11 us have passed
  for (int i = 0; i < 3; ++i) reads.push_back(chips.Read16(0x100));
  for (std::size_t i = 0; i + 1 < reads.size() - 1; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(reads[i] & 0x40, reads[i + 1] & 0x40);
    EXPECT_EQ(reads[i] & 0x80, ~0x1234 & 0x80);
  }
  EXPECT_EQ(reads.back(), 0x1234);

  // A block-oriented part held busy takes only the status request.
  ChipBusyTime intel(FindInCatalogue("sharp-00e2").make({0, 0, 0}), time);
  Drive(intel, Operation::kWordProgram, 0);
  intel.Write16(2, 0x40);
  intel.Write16(2, 0x5678);
  intel.Write16(0, 0x70);
  EXPECT_EQ(intel.cartridge().faults(), 2u);
  EXPECT_EQ(intel.Read16(0) & 0x80, 0);
  time.Advance(12 * kUs);
  EXPECT_EQ(intel.Read16(0) & 0x80, 0x80);
  EXPECT_EQ(intel.cartridge().Peek(2), 0xFFFF);
}

TEST(ChipBusyTimeTest, EveryCatalogueChipHasDatasheetTimesAndAnUnknownOneIsRefused) {
  SimulatedTime time;
  for (const CatalogueCartridge& entry : FlashCatalogue()) {
    SCOPED_TRACE(entry.name);
    EXPECT_NO_THROW(ChipBusyTime(entry.make({0, 0, 0}), time));
  }
  IntelChipConfig config;
  config.manufacturer = 0x00AB;
  config.device = 0x0001;
  config.geometry.chipBytes = 0x100000;
  config.geometry.mainBlockBytes = 0x20000;
  std::vector<std::unique_ptr<FlashChip>> chips;
  chips.push_back(std::make_unique<IntelFlashChip>(config));
  EXPECT_THROW(ChipBusyTime(std::make_shared<FlashCartridge>(std::move(chips), false), time), std::invalid_argument);
}

}  // namespace
}  // namespace zorbly::sim::testing
