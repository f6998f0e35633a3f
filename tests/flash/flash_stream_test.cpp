// Reception overlaps programming: before the loader waits on a program
// step, it has taken from the link the words that step consumed, keeping
// 128 words ahead of the chip.
#include <gtest/gtest.h>

#include <algorithm>

#include "flash_test_support.h"

namespace zorbly::flash_test {
namespace {

// Sits between the console and a flash cartridge and checks, on every read
// made while a chip is programming, how many words the loader has taken.
class StreamWatch : public sim::CartridgeDevice {
 public:
  explicit StreamWatch(std::shared_ptr<sim::FlashCartridge> cart) : cart_(std::move(cart)) {}

  void Start(const sim::LinkMaster* link, std::size_t totalWords) {
    link_ = link;
    totalWords_ = totalWords;
    queuedAtStart_ = totalWords + 4;
    programmedAtStart_ = Programmed();
  }

  std::uint16_t Read16(std::uint32_t offset) override {
    if (link_ != nullptr && AnyProgramRunning()) {
      ++checks_;
      const std::size_t taken = queuedAtStart_ - link_->queued() - 4;
      const std::size_t programmed = Programmed() - programmedAtStart_;
      const std::size_t needed = std::min(totalWords_, 128 + (programmed + 1) / 2);
      if (taken < needed) ++lateChecks_;
    }
    return cart_->Read16(offset);
  }
  void Write16(std::uint32_t offset, std::uint16_t value) override { cart_->Write16(offset, value); }

  std::size_t checks() const { return checks_; }
  std::size_t lateChecks() const { return lateChecks_; }

 private:
  bool AnyProgramRunning() {
    for (std::size_t i = 0; i < cart_->chipCount(); ++i) {
      if (cart_->chip(i).ProgramRunning()) return true;
    }
    return false;
  }
  std::uint64_t Programmed() {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < cart_->chipCount(); ++i) total += cart_->chip(i).array().programCount();
    return total;
  }

  std::shared_ptr<sim::FlashCartridge> cart_;
  const sim::LinkMaster* link_ = nullptr;
  std::size_t totalWords_ = 0;
  std::size_t queuedAtStart_ = 0;
  std::uint64_t programmedAtStart_ = 0;
  std::size_t checks_ = 0;
  std::size_t lateChecks_ = 0;
};

TEST(FlashProgramStreaming, EachStepTakesItsWordsBeforeWaitingForTheChip) {
  for (const char* name : {"intel-0017", "intel-0016-pair", "sharp-00e2", "sequence-22da", "intel-8897",
                           "intel-88c5-pair", "page-001c-pair"}) {
    SCOPED_TRACE(name);
    auto cart = sim::FindInCatalogue(name).make({});
    auto watch = std::make_shared<StreamWatch>(cart);
    FlashSession s(watch);
    s.Identify();
    const auto data = RandomBytes(0x4000, 9);
    watch->Start(&s.session.console().link(), data.size() / 4);
    ASSERT_EQ(s.Write(protocol::kFlashProgram, 0, data), StopReason::kWaitingForLink);
    EXPECT_GT(watch->checks(), 0u);
    EXPECT_EQ(watch->lateChecks(), 0u);
    EXPECT_EQ(cart->Peek(0x3FFE), data[0x3FFE] | data[0x3FFF] << 8);
  }
}

}  // namespace
}  // namespace zorbly::flash_test
