#include "peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace zorbly::testing {
namespace {

constexpr int kAnswerMs = 60000;

// Reply bytes the cable owes for a command packet.
std::size_t RepliesFor(std::span<const std::uint8_t> packet) {
  if (packet.empty()) return 0;
  if (packet[0] == 0x03) return 4;
  if (packet[0] == 0x01 && packet.size() >= 3) return 4u * (packet[1] | packet[2] << 8);
  return 0;
}

void SendAll(int socket, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
}

void SendFrame(int socket, std::uint8_t channel, std::size_t count, std::span<const std::uint8_t> bytes = {}) {
  const std::uint8_t header[5] = {channel, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
                                  static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 24)};
  SendAll(socket, header);
  SendAll(socket, bytes);
}

}  // namespace

CableServerPeer::CableServerPeer(std::uint16_t port) {
  socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("can't reach the console's cable server");
  const int on = 1;
  ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

CableServerPeer::~CableServerPeer() { ::close(socket_); }

void CableServerPeer::Out(int pipe, std::span<const std::uint8_t> bytes) {
  SendFrame(socket_, pipe == 0 ? 0x00 : 0x02, bytes.size(), bytes);
  const std::size_t owed = pipe == 0 ? RepliesFor(bytes) : 0;
  if (owed == 0) return;
  SendFrame(socket_, 0x01, owed);
  std::vector<std::uint8_t> answer(owed);
  std::size_t got = 0;
  while (got < owed) {
    pollfd entry{socket_, POLLIN, 0};
    if (::poll(&entry, 1, kAnswerMs) <= 0) break;
    const ssize_t count = ::recv(socket_, answer.data() + got, owed - got, 0);
    if (count <= 0) break;
    got += static_cast<std::size_t>(count);
  }
  replies_.insert(replies_.end(), answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(got));
}

std::size_t CableServerPeer::In(int pipe, std::span<std::uint8_t> into) {
  (void)pipe;
  const std::size_t ready = std::min(into.size(), replies_.size());
  std::copy_n(replies_.begin(), ready, into.begin());
  replies_.erase(replies_.begin(), replies_.begin() + static_cast<std::ptrdiff_t>(ready));
  return ready;
}

}  // namespace zorbly::testing
