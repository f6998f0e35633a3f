#include "core/cable/cable_protocol.h"

namespace zorbly::cable {

CableStatus CableProtocol::ReadVariable(CableVariable id, std::uint32_t& value) {
  auto packet = VariableReadPacket(id);
  if (CableStatus status = channels_.WriteCommand(packet, timeouts_.packetMs); status != CableStatus::kOk)
    return status;
  return ReadReplyWord(value);
}

CableStatus CableProtocol::WriteVariable(CableVariable id, std::uint32_t value) {
  auto packet = VariableWritePacket(id, value);
  if (CableStatus status = channels_.WriteCommand(packet, timeouts_.packetMs); status != CableStatus::kOk)
    return status;
  std::uint32_t ignored = 0;
  return ReadReplyWord(ignored);
}

CableStatus CableProtocol::RemoteCall(std::uint32_t code, std::uint32_t word1, std::uint32_t word2,
                                      std::uint32_t word3, std::span<std::uint8_t> answer) {
  if (!IsWholeWordTransfer(answer.size())) return CableStatus::kFailed;
  auto packet = CallPacket(code, word1, word2, word3);
  if (CableStatus status = channels_.WriteCommand(packet, timeouts_.consoleMarginMs); status != CableStatus::kOk)
    return status;
  if (answer.empty()) return CableStatus::kOk;
  return BulkRead(answer);
}

CableStatus CableProtocol::BulkWrite(std::span<const std::uint8_t> words) {
  if (!IsWholeWordTransfer(words.size())) return CableStatus::kFailed;
  std::size_t count = words.size() / 4;
  auto packet = BulkWritePacket(static_cast<std::uint16_t>(count));
  if (CableStatus status = channels_.WriteCommand(packet, timeouts_.packetMs); status != CableStatus::kOk)
    return status;
  return channels_.WriteData(words, timeouts_.consoleMarginMs + timeouts_.WordsMs(count));
}

CableStatus CableProtocol::BulkRead(std::span<std::uint8_t> words) {
  if (!IsWholeWordTransfer(words.size())) return CableStatus::kFailed;
  std::size_t count = words.size() / 4;
  auto packet = BulkReadPacket(static_cast<std::uint16_t>(count));
  if (CableStatus status = channels_.WriteCommand(packet, timeouts_.packetMs); status != CableStatus::kOk)
    return status;
  return channels_.ReadReply(words, timeouts_.packetMs + timeouts_.WordsMs(count));
}

CableStatus CableProtocol::AnnounceBootWrite(std::uint16_t words) {
  auto packet = BootWritePacket(words);
  return channels_.WriteCommand(packet, timeouts_.packetMs);
}

CableStatus CableProtocol::WriteBootData(std::span<const std::uint8_t> words) {
  if (!IsWholeWordTransfer(words.size())) return CableStatus::kFailed;
  return channels_.WriteData(words, timeouts_.consoleMarginMs + timeouts_.WordsMs(words.size() / 4));
}

CableStatus CableProtocol::BootWrite(std::span<const std::uint8_t> words) {
  if (!IsWholeWordTransfer(words.size())) return CableStatus::kFailed;
  if (CableStatus status = AnnounceBootWrite(static_cast<std::uint16_t>(words.size() / 4));
      status != CableStatus::kOk)
    return status;
  return WriteBootData(words);
}

CableStatus CableProtocol::ReadReplyWord(std::uint32_t& word) {
  std::uint8_t bytes[4] = {};
  CableStatus status = channels_.ReadReply(bytes, timeouts_.packetMs);
  word = status == CableStatus::kOk ? GetLittleEndian32(bytes) : 0;
  return status;
}

}  // namespace zorbly::cable
