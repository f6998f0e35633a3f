// The cable's channels as frames over a byte stream: the client's framing,
// its time limits and reconnects, and the server's handling of good and bad
// frames, each over in-memory streams.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "core/cable/cable_address.h"
#include "core/cable/cable_frame.h"
#include "core/cable/cable_frame_server.h"
#include "core/cable/cable_protocol.h"
#include "core/cable/download_session.h"
#include "core/cable/fake_byte_stream.h"
#include "core/cable/fake_cable.h"
#include "core/cable/stream_cable_channels.h"
#include "core/io/memory_file_system.h"
#include "recording_status.h"
#include "served_cable.h"

namespace zorbly::cable {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

class StreamClientTest : public ::testing::Test {
 protected:
  StreamClientTest() {
    auto connector = std::make_unique<FakeStreamConnector>();
    connector_ = connector.get();
    channels = std::make_unique<StreamCableChannels>(std::move(connector), clock);
  }

  // The next connection the client makes.
  FakeByteStream& Listen() {
    auto stream = std::make_unique<FakeByteStream>(clock);
    FakeByteStream& raw = *stream;
    connector_->streams.push_back(std::move(stream));
    return raw;
  }

  ManualClock clock;
  FakeStreamConnector* connector_;
  std::unique_ptr<StreamCableChannels> channels;
};

TEST_F(StreamClientTest, EachTransferIsOneFrame) {
  FakeByteStream& server = Listen();
  ASSERT_EQ(channels->Open(), CableStatus::kOk);
  const Bytes packet = {0x03, 0x85, 1, 2, 3, 4};
  const Bytes words = {9, 8, 7, 6, 5, 4, 3, 2};
  EXPECT_EQ(channels->WriteCommand(packet, 100), CableStatus::kOk);
  EXPECT_EQ(channels->WriteData(words, 100), CableStatus::kOk);
  // The answer comes in pieces, as TCP may deliver it.
  server.Queue({0xAA});
  server.Queue({0xBB, 0xCC});
  server.Queue({0xDD});
  Bytes answer(4);
  EXPECT_EQ(channels->ReadReply(answer, 100), CableStatus::kOk);
  EXPECT_THAT(answer, ElementsAre(0xAA, 0xBB, 0xCC, 0xDD));
  EXPECT_THAT(server.sent, ElementsAre(0x00, 6, 0, 0, 0, 0x03, 0x85, 1, 2, 3, 4,   //
                                       0x02, 8, 0, 0, 0, 9, 8, 7, 6, 5, 4, 3, 2,  //
                                       0x01, 4, 0, 0, 0));
  EXPECT_EQ(clock.NowMs(), 0u);
}

TEST_F(StreamClientTest, LateReplyBytesStayInTheStreamForTheNextRead) {
  FakeByteStream& server = Listen();
  ASSERT_EQ(channels->Open(), CableStatus::kOk);
  server.Queue({1, 2});
  Bytes answer(4);
  EXPECT_EQ(channels->ReadReply(answer, 250), CableStatus::kTimedOut);
  EXPECT_EQ(clock.NowMs(), 250u) << "the read waits its whole limit";
  EXPECT_TRUE(channels->connected()) << "a slow console is not an unplugged cable";

  EXPECT_THAT(server.sent, ElementsAre(0x01, 4, 0, 0, 0));

  // What came is read first, without asking again.
  server.sent.clear();
  Bytes two(2);
  EXPECT_EQ(channels->ReadReply(two, 250), CableStatus::kOk);
  EXPECT_THAT(two, ElementsAre(1, 2));
  EXPECT_TRUE(server.sent.empty());

  // The rest of the first answer arrives, then the two bytes asked for now.
  server.Queue({3, 4, 5, 6});
  EXPECT_EQ(channels->ReadReply(answer, 250), CableStatus::kOk);
  EXPECT_THAT(answer, ElementsAre(3, 4, 5, 6));
  EXPECT_THAT(server.sent, ElementsAre(0x01, 2, 0, 0, 0)) << "only the missing bytes are asked for";
}

TEST_F(StreamClientTest, ReadAlsoWaitsForTheWritesBeforeIt) {
  Listen();
  ASSERT_EQ(channels->Open(), CableStatus::kOk);
  const Bytes words(8, 1);
  ASSERT_EQ(channels->WriteData(words, 1000), CableStatus::kOk);
  ASSERT_EQ(channels->WriteData(words, 500), CableStatus::kOk);
  Bytes answer(4);
  EXPECT_EQ(channels->ReadReply(answer, 100), CableStatus::kTimedOut);
  EXPECT_EQ(clock.NowMs(), 1600u) << "the console may still have been taking the data";
  EXPECT_EQ(channels->ReadReply(answer, 100), CableStatus::kTimedOut);
  EXPECT_EQ(clock.NowMs(), 1700u) << "the next read has its own limit only";
}

TEST_F(StreamClientTest, ClosedConnectionIsAnUnpluggedCable) {
  struct Case {
    const char* name;
    int transfer;  // 0 command, 1 data, 2 read
  };
  for (const Case& c : {Case{"command", 0}, Case{"data", 1}, Case{"read in the middle of its answer", 2}}) {
    SCOPED_TRACE(c.name);
    FakeByteStream& first = Listen();
    ASSERT_EQ(channels->Open(), CableStatus::kOk);
    first.Queue({0x11, 0x22});
    first.closed = true;
    if (c.transfer < 2) first.incoming.clear();
    Bytes bytes(4, 0);
    const CableStatus status = c.transfer == 0   ? channels->WriteCommand(bytes, 100)
                               : c.transfer == 1 ? channels->WriteData(bytes, 100)
                                                 : channels->ReadReply(bytes, 100);
    EXPECT_EQ(status, CableStatus::kDisconnected);
    EXPECT_FALSE(channels->connected());
    EXPECT_EQ(channels->ReadReply(bytes, 100), CableStatus::kNotFound) << "nothing goes until Open";

    // Plugged in again: a fresh connection with nothing of the old one.
    FakeByteStream& second = Listen();
    ASSERT_EQ(channels->Open(), CableStatus::kOk);
    second.Queue({5, 6, 7, 8});
    EXPECT_EQ(channels->ReadReply(bytes, 100), CableStatus::kOk);
    EXPECT_THAT(bytes, ElementsAre(5, 6, 7, 8));
    EXPECT_THAT(second.sent, ElementsAre(0x01, 4, 0, 0, 0));
    auto connector = std::make_unique<FakeStreamConnector>();
    connector_ = connector.get();
    channels = std::make_unique<StreamCableChannels>(std::move(connector), clock);
  }
}

TEST_F(StreamClientTest, ATurnedAwayClientIsToldAnotherProgramHoldsTheCable) {
  const std::string notice = frame::kTurnedAwayNotice;
  FakeByteStream& server = Listen();
  ASSERT_EQ(channels->Open(), CableStatus::kOk);
  server.Queue(Bytes(notice.begin(), notice.end()));
  server.closed = true;
  // The notice comes as whatever was read; the end of the connection says what it was.
  Bytes word(4);
  CableStatus status = CableStatus::kOk;
  for (int reads = 0; status == CableStatus::kOk && reads < 20; ++reads) status = channels->ReadReply(word, 100);
  EXPECT_EQ(status, CableStatus::kHeldElsewhere);
  EXPECT_EQ(CableStatusName(status), "another program holds the cable");

  // A served connection that ends is an unplugged cable, whatever it brought.
  FakeByteStream& served = Listen();
  ASSERT_EQ(channels->Open(), CableStatus::kOk);
  Bytes longer(notice.begin(), notice.end());
  longer.push_back('!');
  served.Queue(longer);
  served.closed = true;
  status = CableStatus::kOk;
  for (int reads = 0; status == CableStatus::kOk && reads < 20; ++reads) status = channels->ReadReply(word, 100);
  EXPECT_EQ(status, CableStatus::kDisconnected);
}

// Takes the first `limit` bytes sent, then stops reading.
class StopsReading : public ByteStream {
 public:
  StopsReading(Clock& clock, std::size_t limit) : clock_(clock), limit_(limit) {}
  CableStatus Send(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs, std::size_t& n) override {
    n = std::min(bytes.size(), limit_ - taken_);
    taken_ += n;
    if (n > 0) return CableStatus::kOk;
    clock_.Sleep(timeoutMs);
    return CableStatus::kTimedOut;
  }
  CableStatus Receive(std::span<std::uint8_t>, std::uint32_t timeoutMs, std::size_t& n) override {
    n = 0;
    clock_.Sleep(timeoutMs);
    return CableStatus::kTimedOut;
  }

 private:
  Clock& clock_;
  std::size_t limit_;
  std::size_t taken_ = 0;
};

TEST_F(StreamClientTest, StalledWritesKeepTheFramesInStep) {
  FakeByteStream& server = Listen();
  ASSERT_EQ(channels->Open(), CableStatus::kOk);
  const Bytes packet = {0x01, 0x10, 0x00};

  // Nothing of the frame went: the next frame can follow on this connection.
  server.sendLimit = 0;
  EXPECT_EQ(channels->WriteCommand(packet, 300), CableStatus::kTimedOut);
  EXPECT_EQ(clock.NowMs(), 300u);
  EXPECT_TRUE(channels->connected());
  EXPECT_TRUE(server.sent.empty());

  // A few bytes at a time is fine within the limit.
  server.sendLimit = 3;
  EXPECT_EQ(channels->WriteCommand(packet, 300), CableStatus::kOk);
  EXPECT_THAT(server.sent, ElementsAre(0x00, 3, 0, 0, 0, 0x01, 0x10, 0x00));

  // Half a frame went: the server would take the next frame's bytes as the
  // rest of this one, so the connection is given up.
  auto connector = std::make_unique<FakeStreamConnector>();
  connector->streams.push_back(std::make_unique<StopsReading>(clock, 7));
  connector->streams.push_back(std::make_unique<FakeByteStream>(clock));
  StreamCableChannels halfway(std::move(connector), clock);
  ASSERT_EQ(halfway.Open(), CableStatus::kOk);
  const std::uint64_t start = clock.NowMs();
  EXPECT_EQ(halfway.WriteData(Bytes(64, 0x5A), 300), CableStatus::kTimedOut);
  EXPECT_EQ(clock.NowMs() - start, 300u) << "the limit covers the whole frame";
  EXPECT_FALSE(halfway.connected());
  EXPECT_EQ(halfway.Open(), CableStatus::kOk) << "the next Open connects afresh";
}

// Ctrl+C ends a transfer that waits on the server within 100 ms, not at its
// limit; replies that came stay for the next read, and a frame half sent
// gives the connection up as a stall does.
TEST(StreamClientCancel, ATransferStopsWithin100MsOfTheAsk) {
  ManualClock clock;
  const std::uint64_t askAt = 1234;
  auto connector = std::make_unique<FakeStreamConnector>();
  auto stream = std::make_unique<FakeByteStream>(clock);
  FakeByteStream& server = *stream;
  connector->streams.push_back(std::move(stream));
  StreamCableChannels channels(std::move(connector), clock, [&] { return clock.NowMs() >= askAt; });
  ASSERT_EQ(channels.Open(), CableStatus::kOk);

  server.Queue({1, 2});
  Bytes answer(4);
  EXPECT_EQ(channels.ReadReply(answer, 60000), CableStatus::kCancelled);
  EXPECT_GE(clock.NowMs(), askAt);
  EXPECT_LE(clock.NowMs(), askAt + 100);
  EXPECT_TRUE(channels.connected()) << "the replies stay in step";

  // Asked already: nothing more goes, and the frames still line up.
  EXPECT_EQ(channels.WriteData(Bytes(8, 1), 1000), CableStatus::kCancelled);
  EXPECT_TRUE(channels.connected());

  StreamCableChannels halfway(
      [&] {
        auto c = std::make_unique<FakeStreamConnector>();
        c->streams.push_back(std::make_unique<StopsReading>(clock, 7));
        return c;
      }(),
      clock, [&] { return clock.NowMs() >= askAt + 5000; });
  ASSERT_EQ(halfway.Open(), CableStatus::kOk);
  EXPECT_EQ(halfway.WriteData(Bytes(64, 0x5A), 60000), CableStatus::kCancelled);
  EXPECT_LE(clock.NowMs(), askAt + 5100);
  EXPECT_FALSE(halfway.connected()) << "half a frame went";
}

TEST_F(StreamClientTest, OpenFailsWhenNothingListensAndTriesAgainNextTime) {
  EXPECT_EQ(channels->Open(), CableStatus::kNotFound);
  Bytes bytes(4);
  EXPECT_EQ(channels->WriteCommand(bytes, 100), CableStatus::kNotFound);
  Listen();
  EXPECT_EQ(channels->Open(), CableStatus::kOk);
  EXPECT_EQ(connector_->connects, 2);
  EXPECT_EQ(channels->Open(), CableStatus::kOk);
  EXPECT_EQ(connector_->connects, 2) << "an open cable stays open";
}

TEST_F(StreamClientTest, TransfersBeyondTheFrameLimitFailBeforeAnythingIsSent) {
  FakeByteStream& server = Listen();
  ASSERT_EQ(channels->Open(), CableStatus::kOk);
  Bytes huge(frame::kMaxFrameBytes + 4);
  EXPECT_EQ(channels->WriteData(huge, 100), CableStatus::kFailed);
  EXPECT_EQ(channels->ReadReply(huge, 100), CableStatus::kFailed);
  EXPECT_TRUE(server.sent.empty());
}

// A server in front of the fake cable, fed by a client over memory.
class StreamServerTest : public ::testing::Test, public ServedCable {};

TEST_F(StreamServerTest, DownloadThroughTheServerReachesTheConsole) {
  cable.console.cartKind = 0;
  MemoryFileSystem fs;
  Bytes image(100'000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + (i >> 8));
  fs.SetFile("/image.gba", image);
  RecordingStatus status;
  const Bytes loader(64, 0xEE);
  DownloadSession session(*client, clock, fs, status, loader);
  const DownloadReport report = session.DownloadImage({.imagePath = "/image.gba"});
  ASSERT_TRUE(report.ok()) << report.message;
  EXPECT_EQ(cable.bootImage(), loader);
  ASSERT_EQ(cable.ramImage().size(), image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), cable.ramImage().begin()));
  EXPECT_EQ(cable.variables[1], 0u) << "the session marker is cleared at the end";
  EXPECT_EQ(server.owedBytes(), 0u);
}

TEST_F(StreamServerTest, ReadWaitsUntilTheCableHasTheBytes) {
  FakeByteStream client(serverClock);
  CableFrameServer lone(client, cable, serverClock);
  ASSERT_EQ(cable.Open(), CableStatus::kOk);
  client.Queue({0x01, 4, 0, 0, 0});
  EXPECT_EQ(lone.ServeFrame(), ServeResult::kServed);
  EXPECT_TRUE(client.sent.empty()) << "nothing to answer yet";
  EXPECT_EQ(lone.owedBytes(), 4u);
  cable.variables[2] = 0x12345678;
  client.Queue({0x00, 2, 0, 0, 0, 0x03, 0x02});  // variable read
  EXPECT_EQ(lone.ServeFrame(), ServeResult::kServed);
  EXPECT_THAT(client.sent, ElementsAre(0x78, 0x56, 0x34, 0x12));
  EXPECT_EQ(lone.owedBytes(), 0u);
  EXPECT_EQ(lone.ServeFrame(), ServeResult::kIdle);
  client.closed = true;
  EXPECT_EQ(lone.ServeFrame(), ServeResult::kClosed);
}

TEST_F(StreamServerTest, BadFramesAreRefused) {
  struct Case {
    const char* name;
    std::vector<Bytes> chunks;
    bool closeAfter;
    ServeResult result;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"unknown channel", {{0x03, 2, 0, 0, 0, 0x03, 0x01}}, false, ServeResult::kRefused, "unknown channel byte 0x03"},
      {"count beyond the limit", {{0x02, 0x01, 0x00, 0x10, 0x00}}, false, ServeResult::kRefused, "1048577 bytes"},
      {"read beyond the limit", {{0x01, 0xFF, 0xFF, 0xFF, 0xFF}}, false, ServeResult::kRefused, "4294967295 bytes"},
      {"reads pile up", {{0x01, 0x00, 0x00, 0x08, 0x00}, {0x01, 0x00, 0x00, 0x08, 0x00}, {0x01, 1, 0, 0, 0}},
       false, ServeResult::kRefused, "reads of 1048577 bytes waiting"},
      {"header stops", {{0x00, 6}}, false, ServeResult::kRefused, "header did not arrive whole"},
      {"bytes stop", {{0x00, 6, 0, 0, 0, 0x03}}, false, ServeResult::kRefused, "bytes did not arrive whole"},
      {"closed in the header", {{0x02, 8, 0}}, true, ServeResult::kClosed, ""},
      {"closed in the bytes", {{0x02, 8, 0, 0, 0, 1, 2, 3}}, true, ServeResult::kClosed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCable fresh;
    ASSERT_EQ(fresh.Open(), CableStatus::kOk);
    FakeByteStream client(serverClock);
    for (const Bytes& chunk : c.chunks) client.Queue(chunk);
    client.closed = c.closeAfter;
    CableFrameServer lone(client, fresh, serverClock);
    const std::uint64_t start = serverClock.NowMs();
    ServeResult result = ServeResult::kServed;
    while (result == ServeResult::kServed) result = lone.ServeFrame();
    EXPECT_EQ(result, c.result);
    EXPECT_THAT(lone.refusal(), HasSubstr(c.why));
    EXPECT_TRUE(fresh.commandPackets().empty()) << "nothing of a bad frame reaches the cable";
    if (std::string(c.why).find("arrive") != std::string::npos) {
      EXPECT_EQ(serverClock.NowMs() - start, FrameServerLimits{}.frameMs) << "a started frame has a time limit";
    }
  }
}

// A cable whose every command leaves 64 KB in its reply stream.
class ChattyCable : public CableChannels {
 public:
  CableStatus Open() override { return CableStatus::kOk; }
  CableStatus WriteCommand(std::span<const std::uint8_t>, std::uint32_t) override {
    replies += 0x10000;
    return CableStatus::kOk;
  }
  CableStatus WriteData(std::span<const std::uint8_t>, std::uint32_t) override { return CableStatus::kOk; }
  CableStatus ReadReply(std::span<std::uint8_t> bytes, std::uint32_t) override {
    if (bytes.size() > replies) return CableStatus::kTimedOut;
    replies -= bytes.size();
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0xA5});
    return CableStatus::kOk;
  }
  std::size_t replies = 0;
};

TEST_F(StreamServerTest, RepliesLeftUncollectedAreCapped) {
  const Bytes command = {0x00, 2, 0, 0, 0, 0x03, 0x02};
  // A client that collects what it causes is served for as long as it likes.
  {
    ChattyCable chatty;
    FakeByteStream client(serverClock);
    CableFrameServer lone(client, chatty, serverClock);
    for (int i = 0; i < 40; ++i) {
      client.Queue(command);
      client.Queue({0x01, 0x00, 0x00, 0x01, 0x00});
      ASSERT_EQ(lone.ServeFrame(), ServeResult::kServed);
      ASSERT_EQ(lone.ServeFrame(), ServeResult::kServed) << lone.refusal();
    }
    EXPECT_EQ(client.sent.size(), 40u * 0x10000);
    EXPECT_EQ(lone.waitingBytes(), 0u);
  }
  // One that never does is cut off once it leaves more than a frame's worth.
  ChattyCable chatty;
  FakeByteStream client(serverClock);
  CableFrameServer lone(client, chatty, serverClock);
  ServeResult result = ServeResult::kServed;
  int frames = 0;
  for (; result == ServeResult::kServed && frames < 100; ++frames) {
    client.Queue(command);
    result = lone.ServeFrame();
  }
  EXPECT_EQ(result, ServeResult::kRefused);
  EXPECT_EQ(frames, 17);
  EXPECT_THAT(lone.refusal(), HasSubstr("replies of 1114112 bytes left uncollected"));
  EXPECT_EQ(chatty.replies, 0u) << "the server holds them, not the cable";
}

TEST_F(StreamServerTest, ServerTakesFramesInPieces) {
  FakeByteStream client(serverClock);
  CableFrameServer lone(client, cable, serverClock);
  ASSERT_EQ(cable.Open(), CableStatus::kOk);
  for (std::uint8_t b : Bytes{0x00, 6, 0, 0, 0, 0x03, 0x82, 0x44, 0x33, 0x22, 0x11}) client.Queue({b});
  EXPECT_EQ(lone.ServeFrame(), ServeResult::kServed);
  EXPECT_EQ(cable.variables[2], 0x11223344u);
  ASSERT_EQ(cable.commandPackets().size(), 1u);
  EXPECT_THAT(cable.commandPackets()[0], ElementsAreArray(Bytes{0x03, 0x82, 0x44, 0x33, 0x22, 0x11}));
}

TEST(CableAddressTest, HostPortAndWhetherOnlyThisMachineReachesIt) {
  struct Case {
    const char* text;
    const char* host;  // nullptr: refused
    int port;
    bool loopback;
  } cases[] = {
      {"127.0.0.1:5000", "127.0.0.1", 5000, true},
      {"127.8.9.10:0", "127.8.9.10", 0, true},
      {"localhost:65535", "localhost", 65535, true},
      {"[::1]:80", "::1", 80, true},
      {"0.0.0.0:5000", "0.0.0.0", 5000, false},
      {"[::]:5000", "::", 5000, false},
      {"128.0.0.1:1", "128.0.0.1", 1, false},
      {"127.0.0.1.5:1", "127.0.0.1.5", 1, false},
      {"127.0.0.256:1", "127.0.0.256", 1, false},
      {"127.1:1", "127.1", 1, false},
      {"localhost.example.com:1", "localhost.example.com", 1, false},
      {"127.0.0.1", nullptr, 0, false},
      {"127.0.0.1:", nullptr, 0, false},
      {":5000", nullptr, 0, false},
      {"127.0.0.1:65536", nullptr, 0, false},
      {"127.0.0.1:-1", nullptr, 0, false},
      {"::1:5000", nullptr, 0, false},
      {"[::1]5000", nullptr, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const std::optional<CableAddress> address = ParseCableAddress(c.text, error);
    if (!c.host) {
      EXPECT_FALSE(address);
      EXPECT_FALSE(error.empty());
      continue;
    }
    ASSERT_TRUE(address) << error;
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(IsLoopbackHost(address->host), c.loopback);
    EXPECT_EQ(FormatCableAddress(*address), c.text);
  }
}

}  // namespace
}  // namespace zorbly::cable
