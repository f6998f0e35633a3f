#include "core/cable/byte_stream.h"

#include <algorithm>

#include "core/cable/clock.h"

namespace zorbly::cable {
namespace {

constexpr std::uint64_t kCancelLookMs = 100;

template <typename Span, typename Move>
CableStatus MoveAll(Clock& clock, Span bytes, std::uint64_t deadlineMs, std::size_t& done, const CancelCheck& cancelled,
                    Move move) {
  done = 0;
  while (done < bytes.size()) {
    if (cancelled && cancelled()) return CableStatus::kCancelled;
    const std::uint64_t now = clock.NowMs();
    if (now >= deadlineMs) return CableStatus::kTimedOut;
    std::uint64_t left = deadlineMs - now;
    if (cancelled) left = std::min(left, kCancelLookMs);
    const auto limit = static_cast<std::uint32_t>(left > 0xFFFFFFFFu ? 0xFFFFFFFFu : left);
    std::size_t moved = 0;
    const CableStatus status = move(bytes.subspan(done), limit, moved);
    if (moved > bytes.size() - done) return CableStatus::kFailed;
    done += moved;
    if (status == CableStatus::kTimedOut) continue;  // the loop checks the deadline
    if (status != CableStatus::kOk) return status;
  }
  return CableStatus::kOk;
}

}  // namespace

CableStatus SendAll(ByteStream& stream, Clock& clock, std::span<const std::uint8_t> bytes, std::uint64_t deadlineMs,
                    std::size_t& done, const CancelCheck& cancelled) {
  return MoveAll(clock, bytes, deadlineMs, done, cancelled, [&](std::span<const std::uint8_t> rest, std::uint32_t ms,
                                                     std::size_t& moved) { return stream.Send(rest, ms, moved); });
}

CableStatus ReceiveAll(ByteStream& stream, Clock& clock, std::span<std::uint8_t> bytes, std::uint64_t deadlineMs,
                       std::size_t& done, const CancelCheck& cancelled) {
  return MoveAll(clock, bytes, deadlineMs, done, cancelled, [&](std::span<std::uint8_t> rest, std::uint32_t ms,
                                                     std::size_t& moved) { return stream.Receive(rest, ms, moved); });
}

}  // namespace zorbly::cable
