// ReadChecked through the host's LoaderCalls and the virtual cable, with the
// real loader: the bytes are what the slot holds, from console memory, the
// backup window (across its banks) and an EEPROM, and a word spoilt on the
// link shows as a bad block that reads well again.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "remote_protocol.h"
#include "sim/cable/started_loader.h"
#include "tests/support/noise.h"

namespace zorbly::sim::testing {
namespace {

using zorbly::testing::Noise;

struct ErrorText {
  std::string error;
};

// The virtual console with the loader started.
struct Rig : ErrorText, StartedLoader {
  Rig(const std::string& cart, const std::string& save) : StartedLoader(Options(cart, save), error) {
    EXPECT_TRUE(cable) << error;
  }
  static VirtualConsoleOptions Options(const std::string& cart, const std::string& save) {
    VirtualConsoleOptions options;
    options.cart = cart;
    options.save = save;
    return options;
  }
};

TEST(ReadChecked, BytesAreWhatTheSlotHolds) {
  struct Case {
    const char* cart;
    const char* save;
    std::uint32_t address;
    std::uint32_t length;
    std::uint32_t block;
  };
  const Case cases[] = {
      {"3", "none", 0x08001000, 0x40010, 0x8000},  // a short last block
      {"3", "none", 0x08000000, 0x100, 0x100},     // one block
      {"none", "sram128k", 0x0E00FFF0, 0x10040, 0x1000},  // across the two banks the mapper switches
      {"none", "flash128k", 0x0E00FF00, 0x10200, 0x8000},  // across the chip's own banks
      {"none", "sram32k", 0x0E000004, 0x7FFC, 0x800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cart) + " " + c.save);
    Rig rig(c.cart, c.save);
    SlotContents& slot = rig.cable->slot();
    std::vector<std::uint8_t> expected;
    if (slot.flash) {
      const std::vector<std::uint8_t> noise = Noise(0x80000, 3);
      for (std::uint32_t i = 0; i < noise.size(); i += 2) slot.flash->Poke(i, noise[i] | noise[i + 1] << 8);
      expected.assign(noise.begin() + (c.address - 0x08000000), noise.begin() + (c.address - 0x08000000) + c.length);
    } else {
      const std::vector<std::uint8_t> noise = Noise(slot.saveData.size(), 4);
      std::copy(noise.begin(), noise.end(), slot.saveData.begin());
      const std::uint32_t offset = c.address - 0x0E000000;
      for (std::uint32_t i = 0; i < c.length; ++i) expected.push_back(noise[(offset + i) % noise.size()]);
    }
    ASSERT_TRUE(rig.Start());
    std::vector<std::uint8_t> out(c.length);
    std::vector<std::uint32_t> bad = {99};
    ASSERT_EQ(rig.calls->ReadChecked(c.address, out, c.block, bad), cable::CableStatus::kOk);
    EXPECT_TRUE(bad.empty());
    EXPECT_TRUE(out == expected);
    // The loader serves the next call, and banked SRAM is back at bank 0.
    std::uint32_t saveType = 0;
    ASSERT_EQ(rig.calls->LoaderInfo(saveType), cable::CableStatus::kOk);
    EXPECT_EQ(rig.cable->unreadReplyBytes(), 0u);
  }
}

TEST(ReadChecked, EepromBlocksFromAnOffsetAsEepromReadGivesThem) {
  Rig rig("none", "eeprom8k");
  const std::vector<std::uint8_t> noise = Noise(0x2000, 5);
  std::copy(noise.begin(), noise.end(), rig.cable->slot().saveData.begin());
  ASSERT_TRUE(rig.Start());
  std::vector<std::uint8_t> all(0x2000);
  ASSERT_EQ(rig.calls->EepromRead(all), cable::CableStatus::kOk);
  std::vector<std::uint8_t> out(0x200);
  std::vector<std::uint32_t> bad;
  ASSERT_EQ(rig.calls->ReadChecked(0x0D000000 + 0x100, out, 0x80, bad), cable::CableStatus::kOk);
  EXPECT_TRUE(bad.empty());
  EXPECT_TRUE(std::equal(out.begin(), out.end(), all.begin() + 0x100));
}

TEST(ReadChecked, ASpoiltWordMakesItsBlockBadAndNoOther) {
  Rig rig("3", "none");
  const std::vector<std::uint8_t> noise = Noise(0x10000, 6);
  for (std::uint32_t i = 0; i < noise.size(); i += 2) rig.cable->slot().flash->Poke(i, noise[i] | noise[i + 1] << 8);
  ASSERT_TRUE(rig.Start());
  // Word 5 of the third block (blocks of 0x1000 bytes and two sum words).
  rig.cable->FlipReplyWord(rig.cable->consoleWordsSent() + 2 * (0x400 + 2) + 5);
  std::vector<std::uint8_t> out(0x10000);
  std::vector<std::uint32_t> bad;
  ASSERT_EQ(rig.calls->ReadChecked(0x08000000, out, 0x1000, bad), cable::CableStatus::kOk);
  EXPECT_EQ(bad, std::vector<std::uint32_t>{2});
  std::span<std::uint8_t> block = std::span(out).subspan(0x2000, 0x1000);
  ASSERT_EQ(rig.calls->ReadChecked(0x08002000, block, 0x1000, bad), cable::CableStatus::kOk);
  EXPECT_TRUE(bad.empty());
  EXPECT_TRUE(out == noise);
}

}  // namespace
}  // namespace zorbly::sim::testing
