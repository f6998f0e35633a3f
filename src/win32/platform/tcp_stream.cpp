#include "win32/platform/tcp_stream.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <string>

namespace zorbly::win32 {

using cable::CableStatus;

namespace {

constexpr DWORD kConnectTimeoutMs = 5000;
// Writes are not answered, so a write's time limit means something only if
// it waits for the far end to take the bytes: a small buffer keeps what is
// in flight to about one chunk.
constexpr int kBufferBytes = 16384;

bool StartWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// kOk when the socket is ready to write (`write`) or read.
CableStatus Wait(SOCKET socket, bool write, std::uint32_t timeoutMs) {
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(socket, &ready);
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(socket, &failed);
  timeval limit{static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000};
  const int count = select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, &limit);
  if (count == 0) return CableStatus::kTimedOut;
  if (count == SOCKET_ERROR) return CableStatus::kFailed;
  return CableStatus::kOk;
}

CableStatus ErrorStatus(int error) {
  switch (error) {
    case WSAEWOULDBLOCK:
    case WSAEINTR: return CableStatus::kTimedOut;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENOTCONN:
    case WSAESHUTDOWN: return CableStatus::kDisconnected;
    default: return CableStatus::kFailed;
  }
}

class TcpStream : public cable::ByteStream {
 public:
  explicit TcpStream(SOCKET socket) : socket_(socket) {}
  ~TcpStream() override { closesocket(socket_); }
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  CableStatus Send(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs, std::size_t& sent) override {
    sent = 0;
    if (bytes.empty()) return CableStatus::kOk;
    if (const CableStatus ready = Wait(socket_, true, timeoutMs); ready != CableStatus::kOk) return ready;
    const int count = send(socket_, reinterpret_cast<const char*>(bytes.data()),
                           static_cast<int>(bytes.size() > INT_MAX ? INT_MAX : bytes.size()), 0);
    if (count == SOCKET_ERROR) return ErrorStatus(WSAGetLastError());
    sent = static_cast<std::size_t>(count);
    return CableStatus::kOk;
  }

  CableStatus Receive(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs, std::size_t& received) override {
    received = 0;
    if (bytes.empty()) return CableStatus::kOk;
    if (const CableStatus ready = Wait(socket_, false, timeoutMs); ready != CableStatus::kOk) return ready;
    const int count = recv(socket_, reinterpret_cast<char*>(bytes.data()),
                           static_cast<int>(bytes.size() > INT_MAX ? INT_MAX : bytes.size()), 0);
    if (count == 0) return CableStatus::kDisconnected;
    if (count == SOCKET_ERROR) return ErrorStatus(WSAGetLastError());
    received = static_cast<std::size_t>(count);
    return CableStatus::kOk;
  }

 private:
  SOCKET socket_;
};

}  // namespace

std::unique_ptr<cable::ByteStream> TcpConnector::Connect(CableStatus& status) {
  status = CableStatus::kNotFound;
  failure_ = "Winsock could not start";
  if (!StartWinsock()) return nullptr;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string host = address_.host == "localhost" ? "127.0.0.1" : address_.host;
  if (getaddrinfo(host.c_str(), std::to_string(address_.port).c_str(), &hints, &found) != 0) {
    failure_ = "no such host";
    return nullptr;
  }
  std::unique_ptr<cable::ByteStream> stream;
  for (addrinfo* entry = found; entry && !stream; entry = entry->ai_next) {
    const SOCKET socket = ::socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
    if (socket == INVALID_SOCKET) continue;
    u_long nonBlocking = 1;
    ioctlsocket(socket, FIONBIO, &nonBlocking);
    const BOOL on = TRUE;
    // Packets are small and each waits for the last: no batching delay.
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    setsockopt(socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&kBufferBytes), sizeof kBufferBytes);
    bool connected = connect(socket, entry->ai_addr, static_cast<int>(entry->ai_addrlen)) == 0;
    int error = connected ? 0 : WSAGetLastError();
    if (!connected && error == WSAEWOULDBLOCK) {
      if (Wait(socket, true, kConnectTimeoutMs) == CableStatus::kOk) {
        int length = sizeof error;
        getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
        connected = error == 0;
      } else {
        error = WSAETIMEDOUT;
      }
    }
    if (connected) {
      stream = std::make_unique<TcpStream>(socket);
    } else {
      failure_ = error == WSAECONNREFUSED ? "connection refused"
                 : error == WSAETIMEDOUT  ? "no answer within " + std::to_string(kConnectTimeoutMs / 1000) + " s"
                                          : "Winsock error " + std::to_string(error);
      closesocket(socket);
    }
  }
  freeaddrinfo(found);
  if (stream) status = CableStatus::kOk;
  return stream;
}

}  // namespace zorbly::win32
