#pragma once
// The host's side of the cable's command protocol: variables, bulk word
// transfers, the boot write and remote calls to the running loader. Every
// primitive sets a time limit on each of its transfers and returns how it
// went; nothing here keeps state beyond the channels.

#include <cstdint>
#include <span>

#include "core/cable/cable_channels.h"
#include "core/cable/cable_packet.h"

namespace zorbly::cable {

// How long one transfer may take. A link word takes 16 us at the cable's
// 2 MHz shift clock; limits allow four times that on top of a fixed margin.
struct CableTimeouts {
  std::uint32_t packetMs = 2000;  // a variable packet, a bulk packet, a read's answer
  // Calls, data writes and the boot transfer wait on the console, which may
  // be erasing a flash block or programming the last chunk (seconds on the
  // slower chips), or going through its boot handshake.
  std::uint32_t consoleMarginMs = 20000;
  std::uint32_t WordsMs(std::size_t words) const { return static_cast<std::uint32_t>(words / 16); }
};

class CableProtocol {
 public:
  explicit CableProtocol(CableChannels& channels, CableTimeouts timeouts = {})
      : channels_(channels), timeouts_(timeouts) {}

  // Variable read: one packet, one answer word.
  [[nodiscard]] CableStatus ReadVariable(CableVariable id, std::uint32_t& value);
  // Variable write: one packet; the cable's answer word is read and dropped.
  [[nodiscard]] CableStatus WriteVariable(CableVariable id, std::uint32_t value);
  // The call packet, then (when `answer` is not empty) a bulk read of
  // answer.size() / 4 words into it.
  [[nodiscard]] CableStatus RemoteCall(std::uint32_t code, std::uint32_t word1, std::uint32_t word2,
                                       std::uint32_t word3, std::span<std::uint8_t> answer = {});
  // Whole words only: the spans' sizes are multiples of 4 and at most
  // kMaxTransferWords words; anything else fails before a byte is sent.
  [[nodiscard]] CableStatus BulkWrite(std::span<const std::uint8_t> words);
  [[nodiscard]] CableStatus BulkRead(std::span<std::uint8_t> words);
  // The boot write's packet and its data as two steps, because the first
  // upload step waits between them.
  [[nodiscard]] CableStatus AnnounceBootWrite(std::uint16_t words);
  [[nodiscard]] CableStatus WriteBootData(std::span<const std::uint8_t> words);
  [[nodiscard]] CableStatus BootWrite(std::span<const std::uint8_t> words);
  // One word straight from the reply channel, with no packet before it.
  [[nodiscard]] CableStatus ReadReplyWord(std::uint32_t& word);

  const CableTimeouts& timeouts() const { return timeouts_; }
  CableChannels& channels() { return channels_; }

 private:
  CableChannels& channels_;
  CableTimeouts timeouts_;
};

// Whether a span can travel as one bulk or boot transfer.
inline bool IsWholeWordTransfer(std::size_t bytes) {
  return bytes % 4 == 0 && bytes / 4 <= kMaxTransferWords;
}

}  // namespace zorbly::cable
