#pragma once
// The three channels of the boot cable, whatever carries them: the Windows
// driver's pipes, or the virtual cable in front of the console simulator.
// Every transfer moves exactly the bytes asked for or fails, and none waits
// longer than its time limit.

#include <cstdint>
#include <span>
#include <string_view>

namespace zorbly::cable {

enum class CableStatus {
  kOk,
  kNotFound,      // no cable present, or it could not be opened
  kTimedOut,      // the transfer did not complete within its time limit
  kDisconnected,  // the cable went away (unplugged, device removed)
  kFailed,        // the system reported an error or a short transfer
  kCancelled,     // the user asked to stop (Ctrl+C) while the transfer was under way
};

// Short lower-case words for messages and traces.
inline std::string_view CableStatusName(CableStatus status) {
  switch (status) {
    case CableStatus::kOk: return "ok";
    case CableStatus::kNotFound: return "not found";
    case CableStatus::kTimedOut: return "timed out";
    case CableStatus::kDisconnected: return "disconnected";
    case CableStatus::kFailed: return "failed";
    case CableStatus::kCancelled: return "cancelled";
  }
  return "failed";
}

class CableChannels {
 public:
  virtual ~CableChannels() = default;

  // Finds, opens and prepares the cable. After a success later calls return
  // kOk at once and keep the open channels; after a failure the next call
  // looks for the cable again.
  [[nodiscard]] virtual CableStatus Open() = 0;

  // Command channel (host writes packets).
  [[nodiscard]] virtual CableStatus WriteCommand(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) = 0;
  // Data channel (host writes words for the console).
  [[nodiscard]] virtual CableStatus WriteData(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) = 0;
  // Reply channel (host reads answers and words from the console).
  [[nodiscard]] virtual CableStatus ReadReply(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs) = 0;
};

}  // namespace zorbly::cable
