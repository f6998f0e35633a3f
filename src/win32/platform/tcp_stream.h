#pragma once
// The networked cable's client side on Windows: a TCP connection through
// Winsock.

#include <memory>

#include "core/cable/byte_stream.h"
#include "core/cable/cable_address.h"

namespace zorbly::win32 {

class TcpConnector : public cable::StreamConnector {
 public:
  explicit TcpConnector(cable::CableAddress address) : address_(std::move(address)) {}
  std::unique_ptr<cable::ByteStream> Connect(cable::CableStatus& status) override;

 private:
  cable::CableAddress address_;
};

}  // namespace zorbly::win32
