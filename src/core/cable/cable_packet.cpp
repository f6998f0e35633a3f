#include "core/cable/cable_packet.h"

namespace zorbly::cable {

std::array<std::uint8_t, kCallPacketSize> CallPacket(std::uint32_t code, std::uint32_t word1, std::uint32_t word2,
                                                     std::uint32_t word3) {
  std::array<std::uint8_t, kCallPacketSize> packet{};
  packet[0] = kCommandCall;
  packet[1] = 4;
  PutLittleEndian32(&packet[2], code);
  PutLittleEndian32(&packet[6], word1);
  PutLittleEndian32(&packet[10], word2);
  PutLittleEndian32(&packet[14], word3);
  return packet;
}

namespace {

std::array<std::uint8_t, kBulkPacketSize> BulkPacket(std::uint8_t command, std::uint16_t words) {
  return {command, static_cast<std::uint8_t>(words), static_cast<std::uint8_t>(words >> 8)};
}

}  // namespace

std::array<std::uint8_t, kBulkPacketSize> BulkReadPacket(std::uint16_t words) {
  return BulkPacket(kCommandBulkRead, words);
}

std::array<std::uint8_t, kBulkPacketSize> BulkWritePacket(std::uint16_t words) {
  return BulkPacket(kCommandBulkWrite, words);
}

std::array<std::uint8_t, kBootPacketSize> BootWritePacket(std::uint16_t words) {
  return {kCommandBulkWrite,
          static_cast<std::uint8_t>(words),
          static_cast<std::uint8_t>(words >> 8),
          static_cast<std::uint8_t>(kBootWriteMode),
          static_cast<std::uint8_t>(kBootWriteMode >> 8),
          0,
          0,
          0};
}

std::array<std::uint8_t, kVariableReadPacketSize> VariableReadPacket(CableVariable id) {
  return {kCommandVariable, static_cast<std::uint8_t>(id)};
}

std::array<std::uint8_t, kVariableWritePacketSize> VariableWritePacket(CableVariable id, std::uint32_t value) {
  std::array<std::uint8_t, kVariableWritePacketSize> packet{};
  packet[0] = kCommandVariable;
  packet[1] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(id) | kVariableWriteFlag);
  PutLittleEndian32(&packet[2], value);
  return packet;
}

}  // namespace zorbly::cable
