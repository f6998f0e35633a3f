#pragma once
// The cable's three channels carried as frames over a byte stream (see
// cable_frame.h). A closed connection is an unplugged cable: the transfer
// reports kDisconnected and the next Open connects again. Every transfer
// keeps its own time limit; as writes are not answered, a write is done
// when the far end took its bytes, and the time the cable then takes to
// carry it out is known only at the next read. So a read waits its own
// limit plus those of the writes since the last read. Reply bytes that arrive after their read timed
// out stay in the reply stream for the next read, as a cable keeps words
// nobody read. A connection that brings nothing but the server's notice
// that another program holds the cable ends in kHeldElsewhere.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "core/cable/byte_stream.h"
#include "core/cable/cable_channels.h"
#include "core/cable/clock.h"

namespace zorbly::cable {

class StreamCableChannels : public CableChannels {
 public:
  // `clock` measures the time limits: real time on a real connection.
  // `cancelled`, when given, ends a transfer within 100 ms of the user's
  // ask, with kCancelled.
  StreamCableChannels(std::unique_ptr<StreamConnector> connector, Clock& clock, CancelCheck cancelled = {})
      : connector_(std::move(connector)), clock_(clock), cancelled_(std::move(cancelled)) {}

  CableStatus Open() override;
  CableStatus WriteCommand(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override;
  CableStatus WriteData(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override;
  CableStatus ReadReply(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs) override;

  bool connected() const { return stream_ != nullptr; }

 private:
  CableStatus Write(std::uint8_t channel, std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs);
  CableStatus Lost(CableStatus status);

  std::unique_ptr<StreamConnector> connector_;
  Clock& clock_;
  CancelCheck cancelled_;
  std::unique_ptr<ByteStream> stream_;
  std::deque<std::uint8_t> early_;  // arrived for a read that had timed out
  std::uint64_t owed_ = 0;          // asked for and not yet arrived
  std::uint64_t unconfirmedMs_ = 0; // limits of the writes since the last read
  std::string heard_;               // the first bytes this connection brought
};

}  // namespace zorbly::cable
