// The checks that stand between an answer from the link and a write: the
// cartridge facts the loader can report, and reads checked against the
// loader's CRC-32 that are read again, the stream realigned, until they
// agree.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/cable/fake_cable.h"
#include "core/console/cartridge_facts_check.h"
#include "core/console/checked_read.h"
#include "remote_protocol.h"

namespace zorbly::console {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::HasSubstr;

TEST(CartridgeFactsCheck, OnlyAnswersTheLoaderCanGivePass) {
  struct Case {
    std::uint32_t kind, capacity, block;
    bool ok;
  } cases[] = {
      {0, 0, 0, true},           {1, 0x400000, 0, true},         {2, 0x800000, 0x20000, true},
      {3, 0x2000000, 0x40000, true}, {9, 0x1000000, 0x20000, true},
      {10, 0x800000, 0x20000, false},   // no such kind
      {2, 0x2000001, 0x20000, false},   // past 32 MB
      {2, 0x800000, 0x20001, false},    // not a power of two
      {2, 0x800000, 0, false},          // a flash kind without blocks
      {2, 0x10000, 0x20000, false},     // a block larger than the cartridge
      {1, 0x400000, 0x10000, false},    // a ROM with blocks
      {0, 0x100000, 0, false},          // an empty slot with a size
  };
  for (const Case& c : cases) {
    const std::string problem = CheckCartridgeFacts(c.kind, c.capacity, c.block);
    EXPECT_EQ(problem.empty(), c.ok) << c.kind << " " << c.capacity << " " << c.block << ": " << problem;
  }
  EXPECT_THAT(CheckCartridgeFacts(86868, 0x800000, 0x20000), HasSubstr("kind 86868"));
  EXPECT_TRUE(CheckSaveType(7).empty());
  EXPECT_THAT(CheckSaveType(8), HasSubstr("save type"));
}

// A cable that garbles one word of the answers to ReadMemory, once or
// every time.
class GarblingCable : public cable::FakeCable {
 public:
  int garble = 0;  // reads of 16 or more bytes still to garble (-1: all)
  bool repeat = false;  // garble by sending the read's first word twice
  cable::CableStatus ReadReply(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs) override {
    const cable::CableStatus s = FakeCable::ReadReply(bytes, timeoutMs);
    if (s != cable::CableStatus::kOk || bytes.size() < 16 || garble == 0) return s;
    if (garble > 0) --garble;
    if (repeat) {
      QueueFront(bytes.subspan(bytes.size() - 4));
      std::copy_backward(bytes.begin(), bytes.end() - 4, bytes.end());
    } else {
      bytes[5] ^= 0x10;
    }
    return s;
  }

 private:
  void QueueFront(std::span<const std::uint8_t> word) {
    std::uint32_t value = 0;
    for (int b = 3; b >= 0; --b) value = value << 8 | word[static_cast<std::size_t>(b)];
    QueueReplyWord(value);
  }
};

TEST(CheckedReadTest, ADifferenceIsReadAgainAndOneThatStaysIsAFailure) {
  struct Case {
    const char* what;
    int garble;
    bool repeat;
    bool agreed;
    std::uint32_t readAgain;
  } cases[] = {
      {"clean", 0, false, true, 0},
      {"a bit flipped once", 1, false, true, 1},
      {"a word sent twice once", 1, true, true, 2},  // both blocks came a word late
      {"a bit flipped every time", -1, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GarblingCable cable;
    cable.recordEvents = false;
    cable.console.cartKind = protocol::kCartIntelSingle;
    cable.console.cartridge.resize(0x40000);
    for (std::size_t i = 0; i < cable.console.cartridge.size(); ++i)
      cable.console.cartridge[i] = static_cast<std::uint8_t>(i * 7 + (i >> 10));
    cable.StartLoaderSession();
    ASSERT_EQ(cable.Open(), cable::CableStatus::kOk);
    cable.garble = c.garble;
    cable.repeat = c.repeat;
    cable::CableProtocol protocol(cable);
    LoaderCalls calls(protocol);
    Bytes out(0x9003);  // from an odd address, across a 32 KB block
    const CheckedReadOutcome outcome = CheckedRead(calls, 0x08000001, out);
    EXPECT_EQ(outcome.ok(), c.agreed) << DescribeCheckedRead(outcome);
    EXPECT_EQ(outcome.blocksReadAgain, c.readAgain);
    if (c.agreed) {
      EXPECT_TRUE(std::equal(out.begin(), out.end(), cable.console.cartridge.begin() + 1));
    } else {
      EXPECT_THAT(DescribeCheckedRead(outcome), HasSubstr("0x08000000 read differently every time"));
    }
  }
}

}  // namespace
}  // namespace zorbly::console
