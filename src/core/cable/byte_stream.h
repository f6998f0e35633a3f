#pragma once
// A two-way byte stream to the far end of a networked cable (a TCP
// connection on the real platforms, memory in tests). Transfers move some
// bytes at a time; the callers count them and keep their own time limits.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "core/cable/cable_channels.h"
#include "core/cable/clock.h"

namespace zorbly::cable {

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Sends at least one and at most bytes.size() bytes within timeoutMs and
  // sets `sent`. kTimedOut when none could go, kDisconnected when the far
  // end closed the connection, kFailed on any other error.
  [[nodiscard]] virtual CableStatus Send(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs,
                                         std::size_t& sent) = 0;
  // Receives at least one and at most bytes.size() bytes within timeoutMs
  // and sets `received`. Same statuses as Send.
  [[nodiscard]] virtual CableStatus Receive(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs,
                                            std::size_t& received) = 0;
};

// Opens connections to one far end.
class StreamConnector {
 public:
  virtual ~StreamConnector() = default;
  // Null with `status` (kNotFound when nothing listens there) on failure.
  virtual std::unique_ptr<ByteStream> Connect(CableStatus& status) = 0;
};

// True once the user asked to stop (Ctrl+C); looked at every 100 ms.
using CancelCheck = std::function<bool()>;

// Sends or receives all of `bytes` before the clock passes `deadlineMs`.
// `done` counts what moved, also on failure. kCancelled once `cancelled`
// says so, within 100 ms of the ask.
CableStatus SendAll(ByteStream& stream, Clock& clock, std::span<const std::uint8_t> bytes,
                    std::uint64_t deadlineMs, std::size_t& done, const CancelCheck& cancelled = {});
CableStatus ReceiveAll(ByteStream& stream, Clock& clock, std::span<std::uint8_t> bytes,
                       std::uint64_t deadlineMs, std::size_t& done, const CancelCheck& cancelled = {});

}  // namespace zorbly::cable
