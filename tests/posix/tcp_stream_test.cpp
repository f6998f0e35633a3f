#include "posix/tcp_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace zorbly::posix {
namespace {

using cable::CableStatus;
using Bytes = std::vector<std::uint8_t>;

class WallClock : public cable::Clock {
 public:
  void Sleep(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  std::uint64_t NowMs() override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
};

struct Connection {
  std::unique_ptr<TcpListener> listener;
  std::unique_ptr<cable::ByteStream> client;
  std::unique_ptr<TcpStream> server;
};

Connection Connect(const std::string& host = "127.0.0.1") {
  Connection c;
  std::string error;
  c.listener = TcpListener::Listen({host, 0}, error);
  EXPECT_NE(c.listener, nullptr) << error;
  if (!c.listener) return c;
  EXPECT_NE(c.listener->address().port, 0) << "port 0 takes a free port";
  CableStatus status = CableStatus::kFailed;
  c.client = TcpConnector(c.listener->address()).Connect(status);
  EXPECT_EQ(status, CableStatus::kOk);
  std::string peer;
  c.server = c.listener->Accept(5000, peer);
  EXPECT_NE(c.server, nullptr);
  EXPECT_EQ(peer.rfind("127.0.0.1:", 0), 0u) << peer;
  return c;
}

TEST(TcpStreamTest, BytesArriveWholeAndInOrderThroughSmallBuffers) {
  Connection c = Connect();
  ASSERT_TRUE(c.client && c.server);
  WallClock clock;
  Bytes sent(300'000);
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i * 7 + (i >> 10));
  Bytes received(sent.size());
  std::size_t got = 0;
  std::thread reader([&] {
    (void)cable::ReceiveAll(*c.server, clock, received, clock.NowMs() + 10000, got);
  });
  std::size_t done = 0;
  EXPECT_EQ(cable::SendAll(*c.client, clock, sent, clock.NowMs() + 10000, done), CableStatus::kOk);
  reader.join();
  EXPECT_EQ(done, sent.size());
  EXPECT_EQ(got, sent.size());
  EXPECT_EQ(received, sent);
}

TEST(TcpStreamTest, QuietPeerTimesOutAndClosedPeerIsDisconnected) {
  Connection c = Connect("localhost");
  ASSERT_TRUE(c.client && c.server);
  Bytes buffer(4);
  std::size_t got = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(c.server->Receive(buffer, 100, got), CableStatus::kTimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
  EXPECT_EQ(got, 0u);

  c.client.reset();
  EXPECT_EQ(c.server->Receive(buffer, 1000, got), CableStatus::kDisconnected);
  // Sending into a closed connection: refused at once or at the next try.
  CableStatus status = CableStatus::kOk;
  for (int i = 0; i < 20 && status == CableStatus::kOk; ++i) {
    std::size_t sent = 0;
    status = c.server->Send(buffer, 1000, sent);
    if (status == CableStatus::kOk) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(status, CableStatus::kDisconnected);
}

TEST(TcpStreamTest, NothingListeningOrAnAddressThatIsNotOne) {
  std::uint16_t port = 0;
  {
    std::string error;
    auto listener = TcpListener::Listen({"127.0.0.1", 0}, error);
    ASSERT_NE(listener, nullptr) << error;
    port = listener->address().port;
  }
  CableStatus status = CableStatus::kOk;
  EXPECT_EQ(TcpConnector({"127.0.0.1", port}).Connect(status), nullptr);
  EXPECT_EQ(status, CableStatus::kNotFound);

  std::string error;
  EXPECT_EQ(TcpListener::Listen({"not-an-address.invalid", 0}, error), nullptr);
  EXPECT_NE(error.find("not-an-address.invalid"), std::string::npos) << error;
}

}  // namespace
}  // namespace zorbly::posix
