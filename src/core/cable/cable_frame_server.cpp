#include "core/cable/cable_frame_server.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/cable/cable_frame.h"

namespace zorbly::cable {
namespace {

ServeResult ConnectionEnded(CableStatus status) {
  return status == CableStatus::kDisconnected ? ServeResult::kClosed : ServeResult::kFailed;
}

}  // namespace

ServeResult CableFrameServer::Refuse(std::string why) {
  refusal_ = std::move(why);
  return ServeResult::kRefused;
}

ServeResult CableFrameServer::ServeFrame() {
  std::array<std::uint8_t, frame::kHeaderBytes> header{};
  std::size_t got = 0;
  const bool awaited = owed_ > 0 && limits_.replyWaitMs > 0;
  CableStatus status = client_.Receive(std::span(header).first(1), awaited ? 0 : limits_.idleWaitMs, got);
  if (status == CableStatus::kTimedOut && got == 0) {
    if (!awaited) return ServeResult::kIdle;
    const ServeResult answered = Answer();
    return answered == ServeResult::kServed ? ServeResult::kIdle : answered;
  }
  if (status != CableStatus::kOk) return ConnectionEnded(status);

  const std::uint64_t deadline = clock_.NowMs() + limits_.frameMs;
  status = ReceiveAll(client_, clock_, std::span(header).subspan(1), deadline, got);
  if (status == CableStatus::kTimedOut) return Refuse("the frame header did not arrive whole");
  if (status != CableStatus::kOk) return ConnectionEnded(status);

  const std::uint8_t channel = header[0];
  const std::uint32_t count = frame::HeaderCount(header);
  if (channel != frame::kCommandChannel && channel != frame::kDataChannel && channel != frame::kReplyChannel) {
    char text[64];
    std::snprintf(text, sizeof text, "unknown channel byte 0x%02X", channel);
    return Refuse(text);
  }
  if (count > frame::kMaxFrameBytes) {
    return Refuse("a frame of " + std::to_string(count) + " bytes (at most " + std::to_string(frame::kMaxFrameBytes) +
                  " are taken)");
  }

  if (channel == frame::kReplyChannel) {
    // A client has at most one read waiting, and perhaps one that timed out.
    if (owed_ + count > frame::kMaxFrameBytes) {
      return Refuse("reads of " + std::to_string(owed_ + count) + " bytes waiting (at most " +
                    std::to_string(frame::kMaxFrameBytes) + " are taken)");
    }
    owed_ += count;
  } else {
    payload_.resize(count);
    status = ReceiveAll(client_, clock_, payload_, deadline, got);
    if (status == CableStatus::kTimedOut) return Refuse("the frame's bytes did not arrive whole");
    if (status != CableStatus::kOk) return ConnectionEnded(status);
    lastWriteStatus_ = channel == frame::kCommandChannel ? cable_.WriteCommand(payload_, limits_.cableTransferMs)
                                                         : cable_.WriteData(payload_, limits_.cableTransferMs);
  }
  Collect();
  if (waiting_.size() > owed_ + frame::kMaxFrameBytes) {
    return Refuse("replies of " + std::to_string(waiting_.size()) + " bytes left uncollected (at most " +
                  std::to_string(frame::kMaxFrameBytes) + " are kept beyond the reads waiting)");
  }
  return Answer();
}

// A cable whose answers are there at once (no reply wait) has its reply
// stream emptied after every frame, so bytes nobody reads are counted.
// Reads on it take no time; a read of more than it holds takes nothing, so
// the pieces get smaller until the stream is empty.
void CableFrameServer::Collect() {
  if (limits_.replyWaitMs > 0) return;
  std::array<std::uint8_t, 0x10000> piece{};
  for (std::size_t size = piece.size(); size != 0; size /= 16) {
    while (cable_.ReadReply(std::span(piece).first(size), 0) == CableStatus::kOk) {
      waiting_.insert(waiting_.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(size));
    }
  }
}

// A cable whose answers take time (USB) is read only for what is owed, so
// its unread replies stay in the device, not here.
void CableFrameServer::Fetch() {
  if (limits_.replyWaitMs == 0 || owed_ <= waiting_.size()) return;
  std::vector<std::uint8_t> more(static_cast<std::size_t>(owed_ - waiting_.size()));
  std::size_t ready = 0;
  if (cable_.ReadReply(more, limits_.replyWaitMs) == CableStatus::kOk) {
    ready = more.size();
  } else {
    while (ready < more.size() && cable_.ReadReply(std::span(more).subspan(ready, 1), 0) == CableStatus::kOk) ++ready;
  }
  waiting_.insert(waiting_.end(), more.begin(), more.begin() + static_cast<std::ptrdiff_t>(ready));
}

// Sends what the cable has given of what the client asked for.
ServeResult CableFrameServer::Answer() {
  Fetch();
  const std::size_t ready = static_cast<std::size_t>(std::min<std::uint64_t>(owed_, waiting_.size()));
  if (ready == 0) return ServeResult::kServed;
  const std::vector<std::uint8_t> answer(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(ready));
  std::size_t sent = 0;
  const CableStatus status = SendAll(client_, clock_, answer, clock_.NowMs() + limits_.answerMs, sent);
  owed_ -= sent;
  waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(sent));
  if (status == CableStatus::kTimedOut) return Refuse("the client did not take its answer");
  if (status != CableStatus::kOk) return ConnectionEnded(status);
  return ServeResult::kServed;
}

}  // namespace zorbly::cable
