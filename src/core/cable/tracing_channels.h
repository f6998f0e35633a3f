#pragma once
// Writes every transfer on the cable's channels and every sleep to a trace
// file, one line each, in order, and passes them on unchanged:
//   C <packet bytes in hex>          command channel
//   D <word count> <CRC-32>          data channel
//   R <bytes in hex>                 reply reads of at most 16 bytes
//   R <byte count> <CRC-32>          longer reply reads
//   S <milliseconds>                 sleeps
// Hex bytes are upper case and separated by spaces; CRC-32s are 8 upper-case
// hex digits. A transfer that failed ends its line with " ! <status>" (a
// failed read gives its byte count only). Users send these files with bug
// reports, so the format stays as it is.

#include <cstdint>
#include <span>
#include <string>

#include "core/cable/cable_channels.h"
#include "core/cable/clock.h"
#include "core/io/file_system.h"

namespace zorbly::cable {

class TracingChannels : public CableChannels, public Clock {
 public:
  TracingChannels(CableChannels& channels, Clock& clock, OutputFile& trace)
      : channels_(channels), clock_(clock), trace_(trace) {}

  CableStatus Open() override { return channels_.Open(); }
  CableStatus WriteCommand(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override;
  CableStatus WriteData(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override;
  CableStatus ReadReply(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs) override;
  void Sleep(std::uint32_t milliseconds) override;
  std::uint64_t NowMs() override { return clock_.NowMs(); }

  // False once a line could not be written to the trace file.
  bool ok() const { return ok_; }

 private:
  void Emit(std::string& line, CableStatus status);

  CableChannels& channels_;
  Clock& clock_;
  OutputFile& trace_;
  bool ok_ = true;
};

}  // namespace zorbly::cable
