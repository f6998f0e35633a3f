#pragma once
// An in-memory byte stream for tests: what arrives is scripted in chunks (a
// Receive never crosses a chunk, so chunks show partial reads), what is sent
// is recorded, and the far end can close. Time is a ManualClock's: a
// transfer that finds nothing to do advances it by its whole limit.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "core/cable/byte_stream.h"
#include "core/cable/clock.h"

namespace zorbly::cable {

// Time that moves only when told to.
class ManualClock : public Clock {
 public:
  void Sleep(std::uint32_t milliseconds) override { nowMs_ += milliseconds; }
  std::uint64_t NowMs() override { return nowMs_; }

 private:
  std::uint64_t nowMs_ = 0;
};

class FakeByteStream : public ByteStream {
 public:
  explicit FakeByteStream(Clock& clock) : clock_(clock) {}

  std::deque<std::vector<std::uint8_t>> incoming;
  std::vector<std::uint8_t> sent;
  // The far end closed the connection: once `incoming` is empty, Receive
  // reports kDisconnected; so does Send.
  bool closed = false;
  // At most this many bytes per Send; 0 means none go (the far end stopped reading).
  std::optional<std::size_t> sendLimit;
  // Called when a Receive finds nothing, before it gives up: the far end's
  // chance to answer what was sent.
  std::function<void()> onStarved;

  void Queue(std::vector<std::uint8_t> chunk) { incoming.push_back(std::move(chunk)); }

  CableStatus Send(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs, std::size_t& count) override;
  CableStatus Receive(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs, std::size_t& count) override;


 private:
  Clock& clock_;
};

// Connects to fake streams, or fails as told.
class FakeStreamConnector : public StreamConnector {
 public:
  // Each Connect takes the next; an empty queue means nothing listens.
  std::deque<std::unique_ptr<ByteStream>> streams;
  int connects = 0;

  std::unique_ptr<ByteStream> Connect(CableStatus& status) override;
};

}  // namespace zorbly::cable
