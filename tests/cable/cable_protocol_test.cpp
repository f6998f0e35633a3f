#include "core/cable/cable_protocol.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/cable/cable_packet.h"
#include "core/cable/fake_cable.h"
#include "remote_protocol.h"

namespace zorbly::cable {
namespace {

using Bytes = std::vector<std::uint8_t>;

template <std::size_t N>
Bytes Of(const std::array<std::uint8_t, N>& packet) {
  return Bytes(packet.begin(), packet.end());
}

TEST(CablePacketTest, PacketsAreByteExact) {
  struct Case {
    const char* what;
    Bytes packet;
    Bytes expected;
  } cases[] = {
      {"variable read", Of(VariableReadPacket(CableVariable::kSession)), {0x03, 0x01}},
      {"variable write 5", Of(VariableWritePacket(CableVariable::kCapacity, 0x12345678)),
       {0x03, 0x85, 0x78, 0x56, 0x34, 0x12}},
      {"bulk write of 7160 words", Of(BulkWritePacket(7160)), {0x02, 0xF8, 0x1B}},
      {"bulk read of 1 word", Of(BulkReadPacket(1)), {0x01, 0x01, 0x00}},
      {"largest bulk read", Of(BulkReadPacket(0xFFFF)), {0x01, 0xFF, 0xFF}},
      {"boot write of the loader", Of(BootWritePacket(7160)), {0x02, 0xF8, 0x1B, 0x0A, 0x00, 0x00, 0x00, 0x00}},
      {"boot write of one word", Of(BootWritePacket(1)), {0x02, 0x01, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00}},
      {"call", Of(CallPacket(protocol::kFindSlot, 0x080000A0, 0x02000000, 0x80000010)),
       {0x00, 0x04, 0x08, 0x00, 0xFF, 0xFF, 0xA0, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x02, 0x10, 0x00, 0x00, 0x80}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.packet, c.expected) << c.what;
}

// Channels that answer every read with zeros and remember each transfer's
// time limit.
class LimitRecorder : public CableChannels {
 public:
  std::vector<std::uint32_t> limits;
  CableStatus Open() override { return CableStatus::kOk; }
  CableStatus WriteCommand(std::span<const std::uint8_t>, std::uint32_t ms) override { return Note(ms); }
  CableStatus WriteData(std::span<const std::uint8_t>, std::uint32_t ms) override { return Note(ms); }
  CableStatus ReadReply(std::span<std::uint8_t> bytes, std::uint32_t ms) override {
    std::fill(bytes.begin(), bytes.end(), 0);
    return Note(ms);
  }

 private:
  CableStatus Note(std::uint32_t ms) {
    limits.push_back(ms);
    return CableStatus::kOk;
  }
};

TEST(CableProtocolTest, EveryTransferHasATimeLimitThatGrowsWithItsWords) {
  LimitRecorder channels;
  CableProtocol protocol(channels);
  std::uint32_t value = 0;
  std::vector<std::uint8_t> big(0xFFFF * 4);
  ASSERT_EQ(protocol.ReadVariable(CableVariable::kStatus, value), CableStatus::kOk);
  ASSERT_EQ(protocol.BulkWrite(big), CableStatus::kOk);
  ASSERT_EQ(protocol.BulkRead(big), CableStatus::kOk);
  ASSERT_EQ(protocol.BootWrite(std::span(big).first(4)), CableStatus::kOk);
  for (std::uint32_t ms : channels.limits) EXPECT_GT(ms, 0u);
  // 65,535 words take about 1 s on the link; the limit must leave room.
  EXPECT_GT(channels.limits[3], 2000u + 1000u);  // bulk write data
  EXPECT_GT(channels.limits[5], 2000u + 1000u);  // bulk read answer
}

class ProtocolOverFakeTest : public ::testing::Test {
 protected:
  FakeCable cable;
  CableProtocol protocol{cable};
};

TEST_F(ProtocolOverFakeTest, VariableTransfersTakeExactlyOneAnswerWordEach) {
  cable.QueueReplyWord(0x11111111);  // a stray word in front of every answer
  std::uint32_t value = 0;
  ASSERT_EQ(protocol.WriteVariable(CableVariable::kCartKind, 3), CableStatus::kOk);
  ASSERT_EQ(protocol.ReadVariable(CableVariable::kCartKind, value), CableStatus::kOk);
  EXPECT_EQ(value, 0u) << "the write's own answer comes next, after the stray word";
  ASSERT_EQ(protocol.ReadReplyWord(value), CableStatus::kOk);
  EXPECT_EQ(value, 3u);
  EXPECT_EQ(cable.pendingReplyBytes(), 0u);
}

TEST_F(ProtocolOverFakeTest, CallWithoutAnswerWritesOnlyTheCallPacket) {
  ASSERT_EQ(protocol.RemoteCall(protocol::kFlashEnd, 0, 0, 0), CableStatus::kOk);
  ASSERT_EQ(cable.commandPackets().size(), 1u);
  EXPECT_EQ(cable.commandPackets()[0].size(), kCallPacketSize);
  EXPECT_EQ(cable.transferCount(), 1u);
}

TEST_F(ProtocolOverFakeTest, CallWithAnswerReadsItsWords) {
  cable.console.cartKind = 3;
  cable.console.capacity = 0x400000;
  cable.console.blockSize = 0x20000;
  cable.StartLoaderSession();
  std::uint8_t answer[12];
  ASSERT_EQ(protocol.RemoteCall(protocol::kCartInfo, 0, 0, 0, answer), CableStatus::kOk);
  EXPECT_EQ(GetLittleEndian32(answer), 3u);
  EXPECT_EQ(GetLittleEndian32(answer + 4), 0x400000u);
  EXPECT_EQ(GetLittleEndian32(answer + 8), 0x20000u);
  EXPECT_EQ(cable.events(), (std::vector<std::string>{"call CartInfo 0x0 0x0 0x0", "bulk-read 3", "read 12"}));
}

TEST_F(ProtocolOverFakeTest, PartWordsAndOversizedTransfersAreRefusedBeforeAnythingIsSent) {
  std::vector<std::uint8_t> bytes(0x10000 * 4);
  EXPECT_EQ(protocol.BulkWrite(std::span(bytes).first(6)), CableStatus::kFailed);
  EXPECT_EQ(protocol.BulkWrite(bytes), CableStatus::kFailed);
  EXPECT_EQ(protocol.BulkRead(bytes), CableStatus::kFailed);
  EXPECT_EQ(protocol.BootWrite(std::span(bytes).first(3)), CableStatus::kFailed);
  std::uint8_t odd[5];
  EXPECT_EQ(protocol.RemoteCall(protocol::kCartInfo, 0, 0, 0, odd), CableStatus::kFailed);
  EXPECT_EQ(cable.transferCount(), 0u);
}

TEST_F(ProtocolOverFakeTest, AFailedTransferStopsThePrimitive) {
  cable.FailTransfer(0, CableStatus::kTimedOut);
  std::uint32_t value = 0;
  EXPECT_EQ(protocol.ReadVariable(CableVariable::kSession, value), CableStatus::kTimedOut);
  EXPECT_EQ(cable.transferCount(), 1u) << "no read after the packet failed";
  // A read with nothing to answer times out rather than waiting for ever.
  EXPECT_EQ(protocol.ReadReplyWord(value), CableStatus::kTimedOut);
}

}  // namespace
}  // namespace zorbly::cable
