#include "core/cable/fake_byte_stream.h"

#include <algorithm>

namespace zorbly::cable {

CableStatus FakeByteStream::Send(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs, std::size_t& count) {
  count = 0;
  if (closed) return CableStatus::kDisconnected;
  count = std::min(bytes.size(), sendLimit.value_or(bytes.size()));
  if (count == 0 && !bytes.empty()) {
    clock_.Sleep(timeoutMs);
    return CableStatus::kTimedOut;
  }
  sent.insert(sent.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
  return CableStatus::kOk;
}

CableStatus FakeByteStream::Receive(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs, std::size_t& count) {
  count = 0;
  while (!incoming.empty() && incoming.front().empty()) incoming.pop_front();
  if (incoming.empty() && onStarved) {
    onStarved();
    while (!incoming.empty() && incoming.front().empty()) incoming.pop_front();
  }
  if (incoming.empty()) {
    if (closed) return CableStatus::kDisconnected;
    clock_.Sleep(timeoutMs);
    return CableStatus::kTimedOut;
  }
  std::vector<std::uint8_t>& chunk = incoming.front();
  count = std::min(bytes.size(), chunk.size());
  std::copy_n(chunk.begin(), count, bytes.begin());
  chunk.erase(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(count));
  if (chunk.empty()) incoming.pop_front();
  return CableStatus::kOk;
}

std::unique_ptr<ByteStream> FakeStreamConnector::Connect(CableStatus& status) {
  ++connects;
  if (streams.empty()) {
    status = CableStatus::kNotFound;
    return nullptr;
  }
  std::unique_ptr<ByteStream> stream = std::move(streams.front());
  streams.pop_front();
  status = CableStatus::kOk;
  return stream;
}

}  // namespace zorbly::cable
