// On the console's cycle clock, with the chips busy for their datasheet
// times, the loader fits its chip work between link words by timer 0 and
// takes words early or late as the chips allow. Whatever it chooses, the
// cartridge must end up holding exactly the data.
#include <gtest/gtest.h>

#include "flash_test_support.h"
#include "sim/cable/chip_busy_time.h"
#include "sim/cable/simulated_time.h"

namespace zorbly::flash_test {
namespace {

// A catalogue cartridge whose chips are busy for their datasheet times, then
// for the model's own few status reads (the polls meet both), in a session
// on the cycle clock.
struct ClockedCartridge {
  explicit ClockedCartridge(const char* name)
      : cart(sim::FindInCatalogue(name).make({})), chips(std::make_shared<sim::ChipBusyTime>(cart, time)), s(chips) {
    s.session.SetBudget(2'000'000'000ull);
    s.session.console().SetCycleTiming(true);
    time.Attach(&s.session.console());
  }
  std::shared_ptr<sim::FlashCartridge> cart;
  sim::SimulatedTime time;
  std::shared_ptr<sim::ChipBusyTime> chips;
  FlashSession s;
};

TEST(FlashWriteOnTheClock, HoldsExactlyTheDataOnEveryKind) {
  for (const char* name : {"intel-0017", "intel-0017-pair", "sharp-00e2", "sequence-22da", "intel-8897",
                           "intel-88c4-pair", "page-001c-pair"}) {
    SCOPED_TRACE(name);
    ClockedCartridge clocked(name);
    auto& cart = clocked.cart;
    FlashSession& s = clocked.s;
    const CartAnswer info = s.Identify();
    ASSERT_GT(info.blockSize, 0u);
    // The first block reads erased, the second holds data: a blank check
    // that passes, one that fails and an erase. The length ends inside a
    // buffer or page, so the last unit runs past the data.
    FillRandom(*cart, info.blockSize, 2 * info.blockSize, 5);
    const auto data = RandomBytes(info.blockSize + info.blockSize / 2 + 6, 11);
    // Identification may leave a refused stray command behind; the write adds none.
    const std::uint32_t faultsBefore = cart->faults();
    ASSERT_EQ(s.Write(protocol::kFlashWrite, 0, data), StopReason::kWaitingForLink);
    EXPECT_EQ(s.session.PendingToLoader(), 0u);
    // Every word read once it was in, and the port armed only with SO low.
    EXPECT_EQ(s.session.console().io().link().earlyDataReads(), 0u);
    EXPECT_EQ(s.session.console().io().link().armedNotReady(), 0u);
    // No command reached a chip that was still busy.
    EXPECT_EQ(cart->faults(), faultsBefore);
    std::size_t wrong = 0;
    for (std::uint32_t o = 0; o + 1 < data.size(); o += 2) {
      if (cart->Peek(o) != (data[o] | data[o + 1] << 8)) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(cart->Peek(static_cast<std::uint32_t>(data.size()) - 2),
              data[data.size() - 2] | data[data.size() - 1] << 8);
  }
}

// Over blocks that hold data the link fills the ring of 64 K words while
// each erase runs and may then only run as far as programs free it: a
// stream longer than the ring must still leave exactly the data. The
// halfword part's programs take the link's words as fast as they use them;
// the 32-byte buffers fall behind the link, which then waits at the ring's
// limit while a program run is under way, a whole ring ahead of the chip.
TEST(FlashWriteOnTheClock, AStreamLongerThanTheRingHoldsExactlyTheData) {
  struct Case {
    const char* name;
    std::uint32_t offset;
    std::uint32_t length;
  };
  for (const Case& c : {Case{"sharp-00e2", 0x10000, 0x50000}, Case{"intel-0017", 0, 0x80000}}) {
    SCOPED_TRACE(c.name);
    ClockedCartridge clocked(c.name);
    auto& cart = clocked.cart;
    FlashSession& s = clocked.s;
    s.Identify();
    FillRandom(*cart, c.offset, c.offset + c.length, 13);
    const auto data = RandomBytes(c.length, 12);
    ASSERT_EQ(s.Write(protocol::kFlashWrite, c.offset, data), StopReason::kWaitingForLink);
    EXPECT_EQ(s.session.PendingToLoader(), 0u);
    EXPECT_EQ(s.session.console().io().link().earlyDataReads(), 0u);
    EXPECT_EQ(s.session.console().io().link().armedNotReady(), 0u);
    std::size_t wrong = 0;
    for (std::uint32_t o = 0; o < data.size(); o += 2) {
      wrong += cart->Peek(c.offset + o) != (data[o] | data[o + 1] << 8);
    }
    EXPECT_EQ(wrong, 0u);
  }
}

}  // namespace
}  // namespace zorbly::flash_test
