#pragma once
// The networked cable's client side on Windows: a TCP connection through
// Winsock.

#include <memory>
#include <string>

#include "core/cable/byte_stream.h"
#include "core/cable/cable_address.h"

namespace zorbly::win32 {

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

}  // namespace zorbly::win32
