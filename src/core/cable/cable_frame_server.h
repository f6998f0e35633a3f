#pragma once
// The far end of a networked cable: reads the client's frames (see
// cable_frame.h) from one connection and carries them out on a cable,
// answering reads from its reply stream as soon as the bytes are there.
// Frames that break the format are refused: the connection ends, as if the
// cable were unplugged.

#include <cstdint>
#include <string>
#include <vector>

#include "core/cable/byte_stream.h"
#include "core/cable/cable_channels.h"
#include "core/cable/clock.h"

namespace zorbly::cable {

struct FrameServerLimits {
  std::uint32_t idleWaitMs = 200;        // ServeFrame returns kIdle when no frame starts this long
  std::uint32_t frameMs = 10000;         // a started frame must be complete within this
  std::uint32_t answerMs = 10000;        // the client must take the answer within this
  std::uint32_t cableTransferMs = 2000;  // limit passed to the cable's writes
  // How long a read of the cable waits for an answer still on its way: 0
  // for a cable whose answers are there as soon as the write that makes
  // them is done. While an answer is owed, the client is then not waited
  // for either, so the answer goes out as soon as it comes.
  std::uint32_t replyWaitMs = 0;
};

enum class ServeResult {
  kServed,   // one frame carried out
  kIdle,     // no frame began within the idle wait
  kClosed,   // the client closed the connection
  kRefused,  // a bad frame; refusal() says why
  kFailed,   // the connection broke
};

class CableFrameServer {
 public:
  CableFrameServer(ByteStream& client, CableChannels& cable, Clock& clock, FrameServerLimits limits = {})
      : client_(client), cable_(cable), clock_(clock), limits_(limits) {}

  ServeResult ServeFrame();

  const std::string& refusal() const { return refusal_; }
  // What the cable said to the last write (a client cannot be told).
  CableStatus lastWriteStatus() const { return lastWriteStatus_; }
  std::uint64_t owedBytes() const { return owed_; }

 private:
  ServeResult Refuse(std::string why);
  ServeResult Answer();

  ByteStream& client_;
  CableChannels& cable_;
  Clock& clock_;
  FrameServerLimits limits_;
  std::vector<std::uint8_t> payload_;
  std::string refusal_;
  CableStatus lastWriteStatus_ = CableStatus::kOk;
  std::uint64_t owed_ = 0;
};

}  // namespace zorbly::cable
