#pragma once
// "1 byte", "2 bytes": counts of bytes in messages.

#include <cstdint>
#include <string>

namespace zorbly::cable {

inline std::string ByteCount(std::uint64_t bytes) {
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace zorbly::cable
