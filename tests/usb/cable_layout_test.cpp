#include "usb/cable_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace zorbly::usb {
namespace {

TEST(CableLayoutTest, OnlyBulkOutBulkInBulkOutInThatOrderIsTheCable) {
  constexpr std::uint8_t kBulk = 0x02;
  constexpr std::uint8_t kInterrupt = 0x03;
  struct Case {
    std::vector<EndpointDescriptor> endpoints;
    const char* found;  // null: the cable
  } cases[] = {
      {{{0x01, kBulk, 64}, {0x82, kBulk, 64}, {0x03, kBulk, 64}}, nullptr},
      {{{0x02, kBulk, 512}, {0x81, kBulk, 512}, {0x06, kBulk, 512}}, nullptr},
      {{{0x01, kBulk, 64}, {0x03, kBulk, 64}, {0x82, kBulk, 64}},
       "3 endpoints: bulk OUT 0x01, bulk OUT 0x03, bulk IN 0x82"},
      {{{0x01, kBulk, 64}, {0x82, kInterrupt, 64}, {0x03, kBulk, 64}},
       "3 endpoints: bulk OUT 0x01, interrupt IN 0x82, bulk OUT 0x03"},
      {{{0x01, kBulk, 64}, {0x82, kBulk, 0}, {0x03, kBulk, 64}},
       "3 endpoints: bulk OUT 0x01, bulk IN 0x82 (packets of 0 bytes), bulk OUT 0x03"},
      {{{0x01, kBulk, 64}, {0x82, kBulk, 64}, {0x03, kBulk, 64}, {0x84, kBulk, 64}},
       "4 endpoints: bulk OUT 0x01, bulk IN 0x82, bulk OUT 0x03, bulk IN 0x84"},
      {{{0x81, kInterrupt, 8}}, "1 endpoint: interrupt IN 0x81"},
      {{}, "0 endpoints"},
  };
  for (const Case& c : cases) {
    std::string found;
    const std::optional<CableEndpoints> layout = MatchCableLayout(c.endpoints, found);
    if (!c.found) {
      ASSERT_TRUE(layout) << found;
      EXPECT_EQ(layout->command, c.endpoints[0].address);
      EXPECT_EQ(layout->reply, c.endpoints[1].address);
      EXPECT_EQ(layout->data, c.endpoints[2].address);
      EXPECT_EQ(layout->replyPacketBytes, c.endpoints[1].maxPacketSize);
    } else {
      EXPECT_FALSE(layout);
      EXPECT_EQ(found, c.found);
    }
  }
}

}  // namespace
}  // namespace zorbly::usb
