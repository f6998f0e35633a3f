#include "core/cable/reply_realign.h"

#include "remote_protocol.h"

namespace zorbly::cable {

CableStatus RealignReplies(CableProtocol& protocol, RealignLimits limits) {
  CableProtocol quiet(protocol.channels(), {.packetMs = limits.quietMs, .consoleMarginMs = limits.quietMs});
  std::uint32_t dropped = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    for (;;) {
      std::uint32_t word = 0;
      CableStatus s = quiet.ReadReplyWord(word);
      if (s == CableStatus::kTimedOut) break;
      if (s != CableStatus::kOk) return s;
      if (++dropped > limits.maxWords) return CableStatus::kFailed;
    }
    if (CableStatus s = protocol.WriteVariable(CableVariable::kSync, protocol::kSyncMarker); s != CableStatus::kOk)
      return s;
    std::uint32_t value = 0;
    if (CableStatus s = protocol.ReadVariable(CableVariable::kSync, value); s != CableStatus::kOk) return s;
    // Another word arrived late (a console still sending): drain again.
    if (value != protocol::kSyncMarker) continue;
    return protocol.WriteVariable(CableVariable::kSync, 0);
  }
  return CableStatus::kFailed;
}

}  // namespace zorbly::cable
