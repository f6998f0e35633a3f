#pragma once
// The packets the host writes to the cable's command channel, byte for byte.
// Counts are in 32-bit words and everything is little-endian.

#include <array>
#include <cstdint>

namespace zorbly::cable {

// The seven 32-bit variables the cable keeps across downloads.
enum class CableVariable : std::uint8_t {
  kStatus = 0,     // bits 0 and 1: console connected and ready for the boot transfer
  kSession = 1,    // the session marker while an uploaded loader takes calls
  kSync = 2,       // read back to realign the reply stream
  kSaveType = 3,
  kCartKind = 4,
  kCapacity = 5,
  kBlockSize = 6,
};

inline constexpr std::uint8_t kCommandCall = 0x00;
inline constexpr std::uint8_t kCommandBulkRead = 0x01;
inline constexpr std::uint8_t kCommandBulkWrite = 0x02;  // also the boot write, in its 8-byte form
inline constexpr std::uint8_t kCommandVariable = 0x03;
inline constexpr std::uint8_t kVariableWriteFlag = 0x80;
inline constexpr std::uint16_t kBootWriteMode = 10;

// Word counts of bulk and boot transfers are 16 bits wide.
inline constexpr std::uint32_t kMaxTransferWords = 0xFFFF;

inline constexpr std::size_t kCallPacketSize = 18;
inline constexpr std::size_t kBulkPacketSize = 3;
inline constexpr std::size_t kBootPacketSize = 8;
inline constexpr std::size_t kVariableReadPacketSize = 2;
inline constexpr std::size_t kVariableWritePacketSize = 6;

inline void PutLittleEndian32(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
  out[2] = static_cast<std::uint8_t>(value >> 16);
  out[3] = static_cast<std::uint8_t>(value >> 24);
}

inline std::uint32_t GetLittleEndian32(const std::uint8_t* in) {
  return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
         static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

std::array<std::uint8_t, kCallPacketSize> CallPacket(std::uint32_t code, std::uint32_t word1, std::uint32_t word2,
                                                     std::uint32_t word3);
std::array<std::uint8_t, kBulkPacketSize> BulkReadPacket(std::uint16_t words);
std::array<std::uint8_t, kBulkPacketSize> BulkWritePacket(std::uint16_t words);
std::array<std::uint8_t, kBootPacketSize> BootWritePacket(std::uint16_t words);
std::array<std::uint8_t, kVariableReadPacketSize> VariableReadPacket(CableVariable id);
std::array<std::uint8_t, kVariableWritePacketSize> VariableWritePacket(CableVariable id, std::uint32_t value);

}  // namespace zorbly::cable
