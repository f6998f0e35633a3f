#pragma once
// The reflected CRC-32 (polynomial 0xEDB88320, initial value 0xFFFFFFFF,
// final complement) that keys both ROM databases.

#include <cstdint>
#include <span>

namespace zorbly {

// Running form: start with Crc32Start(), feed blocks, finish with Crc32Finish().
// The state is the CRC of the bytes so far, so Crc32Finish(Crc32Start()) == 0.
constexpr std::uint32_t Crc32Start() { return 0; }
std::uint32_t Crc32Update(std::uint32_t crc, std::span<const std::uint8_t> bytes);
constexpr std::uint32_t Crc32Finish(std::uint32_t crc) { return crc; }

inline std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  return Crc32Finish(Crc32Update(Crc32Start(), bytes));
}

}  // namespace zorbly
