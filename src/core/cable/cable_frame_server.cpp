#include "core/cable/cable_frame_server.h"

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
  return Answer();
}

// Sends what the cable has of what the client asked for. Without a reply
// wait, reads on the cable take no time: a byte that is not there now comes
// with a later write.
ServeResult CableFrameServer::Answer() {
  if (owed_ == 0) return ServeResult::kServed;
  std::vector<std::uint8_t> answer(static_cast<std::size_t>(owed_));
  std::size_t ready = 0;
  if (cable_.ReadReply(answer, limits_.replyWaitMs) == CableStatus::kOk) {
    ready = answer.size();
  } else {
    while (ready < answer.size() && cable_.ReadReply(std::span(answer).subspan(ready, 1), 0) == CableStatus::kOk)
      ++ready;
  }
  if (ready == 0) return ServeResult::kServed;
  std::size_t sent = 0;
  const CableStatus status =
      SendAll(client_, clock_, std::span(answer).first(ready), clock_.NowMs() + limits_.answerMs, sent);
  owed_ -= sent;
  if (status == CableStatus::kTimedOut) return Refuse("the client did not take its answer");
  if (status != CableStatus::kOk) return ConnectionEnded(status);
  return ServeResult::kServed;
}

}  // namespace zorbly::cable
