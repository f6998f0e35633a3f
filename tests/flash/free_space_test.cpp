#include <gtest/gtest.h>

#include "flash_test_support.h"
#include "sim/cartridge/empty_slot.h"

namespace zorbly::flash_test {
namespace {

TEST(FreeSpace, MeasuresTheErasedEndInWholeEightByteSteps) {
  struct Case {
    const char* what;
    std::uint32_t programmedOffset;  // from the end; 0 = nothing programmed
    std::uint32_t expected;
  };
  const std::uint32_t size = 0x800000;
  const Case cases[] = {
      {"fully erased", 0, size},
      {"last halfword programmed", 2, 0},
      {"byte 100 before the end", 100, 96},
      {"halfword 10 before the end", 10, 8},
      {"first halfword of the cartridge", size, size - 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto cart = sim::FindInCatalogue("intel-0017").make({});
    if (c.programmedOffset != 0) cart->Poke(size - c.programmedOffset, 0xFF00);
    FlashSession s(cart);
    s.Identify();
    EXPECT_EQ(CallForOneWord(s.session, protocol::kFreeSpace), c.expected);
  }
}

TEST(FreeSpace, NoCartridgeHasNone) {
  FlashSession s(std::make_shared<sim::EmptySlot>());
  s.Identify();
  EXPECT_EQ(CallForOneWord(s.session, protocol::kFreeSpace), 0u);
}

}  // namespace
}  // namespace zorbly::flash_test
