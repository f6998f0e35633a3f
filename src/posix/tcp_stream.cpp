#include "posix/tcp_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>

namespace zorbly::posix {

using cable::CableStatus;

namespace {

constexpr int kConnectTimeoutMs = 5000;
// Writes are not answered, so a write's time limit means something only if
// it waits for the far end to take the bytes: small buffers keep what is
// in flight to about one chunk, as a cable takes data no faster than the
// console does.
constexpr int kBufferBytes = 16384;

int PollMs(std::uint32_t timeoutMs) { return timeoutMs > INT_MAX ? INT_MAX : static_cast<int>(timeoutMs); }

// kOk when the socket is ready for `events`; an interrupted wait counts as
// time passing, so callers look at their deadline again.
CableStatus Wait(int socket, short events, std::uint32_t timeoutMs) {
  pollfd entry{socket, events, 0};
  const int ready = ::poll(&entry, 1, PollMs(timeoutMs));
  if (ready == 0 || (ready < 0 && errno == EINTR)) return CableStatus::kTimedOut;
  if (ready < 0) return CableStatus::kFailed;
  return CableStatus::kOk;
}

CableStatus ErrorStatus(int error) {
  switch (error) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINTR: return CableStatus::kTimedOut;
    case EPIPE:
    case ECONNRESET:
    case ECONNABORTED:
    case ENOTCONN: return CableStatus::kDisconnected;
    default: return CableStatus::kFailed;
  }
}

// The host as a socket address; "localhost" is taken as 127.0.0.1 so the
// name service has no say in where a loopback server listens.
addrinfo* Resolve(const cable::CableAddress& address, bool numericOnly, std::string& error) {
  const std::string host = address.host == "localhost" ? "127.0.0.1" : address.host;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : 0);
  addrinfo* found = nullptr;
  const int result = ::getaddrinfo(host.c_str(), std::to_string(address.port).c_str(), &hints, &found);
  if (result != 0) {
    error = "can't use the address " + address.host + ": " + ::gai_strerror(result);
    return nullptr;
  }
  return found;
}

std::string Name(const sockaddr_storage& address) {
  char host[INET6_ADDRSTRLEN] = "?";
  unsigned port = 0;
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
    port = ntohs(v6.sin6_port);
  }
  return cable::FormatCableAddress({host, static_cast<std::uint16_t>(port)});
}

void Prepare(int socket) {
  const int on = 1;
  // Packets are small and each waits for the last: no batching delay.
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK);
  ::fcntl(socket, F_SETFD, FD_CLOEXEC);
}

}  // namespace

TcpStream::~TcpStream() { ::close(socket_); }

CableStatus TcpStream::Send(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs, std::size_t& sent) {
  sent = 0;
  if (bytes.empty()) return CableStatus::kOk;
  if (const CableStatus ready = Wait(socket_, POLLOUT, timeoutMs); ready != CableStatus::kOk) return ready;
  const ssize_t count = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (count < 0) return ErrorStatus(errno);
  sent = static_cast<std::size_t>(count);
  return CableStatus::kOk;
}

CableStatus TcpStream::Receive(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs, std::size_t& received) {
  received = 0;
  if (bytes.empty()) return CableStatus::kOk;
  if (const CableStatus ready = Wait(socket_, POLLIN, timeoutMs); ready != CableStatus::kOk) return ready;
  const ssize_t count = ::recv(socket_, bytes.data(), bytes.size(), 0);
  if (count == 0) return CableStatus::kDisconnected;
  if (count < 0) return ErrorStatus(errno);
  received = static_cast<std::size_t>(count);
  return CableStatus::kOk;
}

std::unique_ptr<cable::ByteStream> TcpConnector::Connect(CableStatus& status) {
  status = CableStatus::kNotFound;
  failure_.clear();
  addrinfo* found = Resolve(address_, false, failure_);
  if (!found) return nullptr;
  std::unique_ptr<cable::ByteStream> stream;
  for (addrinfo* entry = found; entry && !stream; entry = entry->ai_next) {
    const int socket = ::socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
    if (socket < 0) {
      failure_ = std::strerror(errno);
      continue;
    }
    Prepare(socket);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &kBufferBytes, sizeof kBufferBytes);
    int result = ::connect(socket, entry->ai_addr, entry->ai_addrlen);
    int error = result < 0 ? errno : 0;
    if (result < 0 && error == EINPROGRESS) {
      if (Wait(socket, POLLOUT, kConnectTimeoutMs) == CableStatus::kOk) {
        socklen_t length = sizeof error;
        ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length);
        result = error == 0 ? 0 : -1;
      } else {
        error = ETIMEDOUT;
      }
    }
    if (result == 0) {
      stream = std::make_unique<TcpStream>(socket);
    } else {
      failure_ = error == ETIMEDOUT ? "no answer within " + std::to_string(kConnectTimeoutMs / 1000) + " s"
                                    : std::string(std::strerror(error));
      failure_[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(failure_[0])));
      ::close(socket);
    }
  }
  ::freeaddrinfo(found);
  if (stream) status = CableStatus::kOk;
  return stream;
}

std::unique_ptr<TcpListener> TcpListener::Listen(const cable::CableAddress& address, std::string& error) {
  addrinfo* found = Resolve(address, true, error);
  if (!found) return nullptr;
  int socket = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  if (socket < 0) {
    error = std::string("can't make a socket: ") + std::strerror(errno);
    ::freeaddrinfo(found);
    return nullptr;
  }
  const int on = 1;
  ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Accepted connections inherit it.
  ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &kBufferBytes, sizeof kBufferBytes);
  ::fcntl(socket, F_SETFD, FD_CLOEXEC);
  if (::bind(socket, found->ai_addr, found->ai_addrlen) != 0 || ::listen(socket, 4) != 0) {
    error = "can't listen on " + cable::FormatCableAddress(address) + ": " + std::strerror(errno);
    ::close(socket);
    ::freeaddrinfo(found);
    return nullptr;
  }
  ::freeaddrinfo(found);
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &length);
  cable::CableAddress actual = address;
  std::string unused;
  if (auto parsed = cable::ParseCableAddress(Name(bound), unused)) actual.port = parsed->port;
  return std::unique_ptr<TcpListener>(new TcpListener(socket, actual));
}

TcpListener::~TcpListener() { ::close(socket_); }

std::unique_ptr<TcpStream> TcpListener::Accept(std::uint32_t timeoutMs, std::string& peer) {
  if (Wait(socket_, POLLIN, timeoutMs) != CableStatus::kOk) return nullptr;
  sockaddr_storage from{};
  socklen_t length = sizeof from;
  const int socket = ::accept(socket_, reinterpret_cast<sockaddr*>(&from), &length);
  if (socket < 0) return nullptr;
  Prepare(socket);
  peer = Name(from);
  return std::make_unique<TcpStream>(socket);
}

}  // namespace zorbly::posix
