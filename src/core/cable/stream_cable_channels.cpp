#include "core/cable/stream_cable_channels.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/cable/cable_frame.h"

namespace zorbly::cable {

CableStatus StreamCableChannels::Open() {
  if (stream_) return CableStatus::kOk;
  CableStatus status = CableStatus::kNotFound;
  stream_ = connector_->Connect(status);
  if (!stream_) return status == CableStatus::kOk ? CableStatus::kNotFound : status;
  early_.clear();
  owed_ = 0;
  unconfirmedMs_ = 0;
  heard_.clear();
  return CableStatus::kOk;
}

CableStatus StreamCableChannels::Lost(CableStatus status) {
  // Closed after the server's notice and nothing else: turned away. A write
  // can find the connection closed before the notice was read.
  const std::string_view notice = frame::kTurnedAwayNotice;
  while (status == CableStatus::kDisconnected && heard_.size() <= notice.size() && notice.starts_with(heard_)) {
    std::uint8_t rest[frame::kTurnedAwayNoticeBytes + 1];
    std::size_t got = 0;
    if (stream_->Receive(std::span(rest).first(notice.size() + 1 - heard_.size()), 0, got) != CableStatus::kOk) break;
    heard_.append(rest, rest + got);
  }
  if (status == CableStatus::kDisconnected && heard_ == notice) status = CableStatus::kHeldElsewhere;
  heard_.clear();
  stream_.reset();
  early_.clear();
  owed_ = 0;
  unconfirmedMs_ = 0;
  return status;
}

CableStatus StreamCableChannels::WriteCommand(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) {
  return Write(frame::kCommandChannel, bytes, timeoutMs);
}

CableStatus StreamCableChannels::WriteData(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) {
  return Write(frame::kDataChannel, bytes, timeoutMs);
}

CableStatus StreamCableChannels::Write(std::uint8_t channel, std::span<const std::uint8_t> bytes,
                                       std::uint32_t timeoutMs) {
  if (!stream_) return CableStatus::kNotFound;
  if (bytes.size() > frame::kMaxFrameBytes) return CableStatus::kFailed;
  const std::uint64_t deadline = clock_.NowMs() + timeoutMs;
  const auto header = frame::Header(channel, static_cast<std::uint32_t>(bytes.size()));
  std::size_t done = 0;
  CableStatus status = SendAll(*stream_, clock_, header, deadline, done, cancelled_);
  // Nothing went: frames still line up.
  if ((status == CableStatus::kTimedOut || status == CableStatus::kCancelled) && done == 0) return status;
  if (status == CableStatus::kOk) status = SendAll(*stream_, clock_, bytes, deadline, done, cancelled_);
  // Half a frame leaves the server reading the next one from the middle.
  if (status != CableStatus::kOk) return Lost(status);
  unconfirmedMs_ += timeoutMs;
  return CableStatus::kOk;
}

CableStatus StreamCableChannels::ReadReply(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs) {
  if (!stream_) return CableStatus::kNotFound;
  if (bytes.size() > frame::kMaxFrameBytes) return CableStatus::kFailed;
  const std::uint64_t deadline = clock_.NowMs() + timeoutMs + unconfirmedMs_;
  unconfirmedMs_ = 0;
  std::size_t have = std::min(bytes.size(), early_.size());
  std::copy_n(early_.begin(), have, bytes.begin());
  early_.erase(early_.begin(), early_.begin() + static_cast<std::ptrdiff_t>(have));

  const std::uint64_t missing = bytes.size() - have;
  if (missing > owed_) {
    const auto ask = static_cast<std::uint32_t>(missing - owed_);
    const auto header = frame::Header(frame::kReplyChannel, ask);
    std::size_t sent = 0;
    const CableStatus status = SendAll(*stream_, clock_, header, deadline, sent, cancelled_);
    if (status != CableStatus::kOk) {
      if ((status == CableStatus::kTimedOut || status == CableStatus::kCancelled) && sent == 0) {
        early_.insert(early_.begin(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(have));
        return status;
      }
      return Lost(status);
    }
    owed_ += ask;
  }

  std::size_t received = 0;
  const CableStatus status = ReceiveAll(*stream_, clock_, bytes.subspan(have), deadline, received, cancelled_);
  if (heard_.size() <= frame::kTurnedAwayNoticeBytes) {
    const std::size_t keep = std::min(received, frame::kTurnedAwayNoticeBytes + 1 - heard_.size());
    heard_.append(bytes.begin() + static_cast<std::ptrdiff_t>(have),
                  bytes.begin() + static_cast<std::ptrdiff_t>(have + keep));
  }
  owed_ -= received;
  have += received;
  if (status == CableStatus::kTimedOut || status == CableStatus::kCancelled) {
    // Not read is not lost: the next read starts with these bytes.
    early_.insert(early_.begin(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(have));
    return status;
  }
  if (status != CableStatus::kOk) return Lost(status);
  return CableStatus::kOk;
}

}  // namespace zorbly::cable
