#pragma once
// TCP connections for the networked cable: a client's connector, a server's
// listener, and the stream over one connection.

#include <cstdint>
#include <memory>
#include <string>

#include "core/cable/byte_stream.h"
#include "core/cable/cable_address.h"

namespace zorbly::posix {

class TcpStream : public cable::ByteStream {
 public:
  explicit TcpStream(int socket) : socket_(socket) {}
  ~TcpStream() override;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  cable::CableStatus Send(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs, std::size_t& sent) override;
  cable::CableStatus Receive(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs, std::size_t& received) override;

 private:
  int socket_;
};

class TcpConnector : public cable::StreamConnector {
 public:
  explicit TcpConnector(cable::CableAddress address) : address_(std::move(address)) {}
  std::unique_ptr<cable::ByteStream> Connect(cable::CableStatus& status) override;
  // Why the last Connect failed: "connection refused", "no answer within 5 s", ...
  const std::string& failure() const { return failure_; }

 private:
  cable::CableAddress address_;
  std::string failure_;
};

class TcpListener {
 public:
  // Listens on a numeric address ("localhost" is 127.0.0.1); port 0 takes
  // any free port. Null with `error` set on failure.
  static std::unique_ptr<TcpListener> Listen(const cable::CableAddress& address, std::string& error);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // The address actually listened on (the port chosen for port 0).
  const cable::CableAddress& address() const { return address_; }
  // The next connection within timeoutMs, or null; `peer` names it.
  std::unique_ptr<TcpStream> Accept(std::uint32_t timeoutMs, std::string& peer);

 private:
  TcpListener(int socket, cable::CableAddress address) : socket_(socket), address_(std::move(address)) {}
  int socket_;
  cable::CableAddress address_;
};

}  // namespace zorbly::posix
