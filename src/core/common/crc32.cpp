#include "core/common/crc32.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace zorbly {

std::uint32_t Crc32Update(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  // zlib takes the length as uInt; feed larger spans in parts.
  uLong state = crc;
  while (!bytes.empty()) {
    const std::size_t part = std::min<std::size_t>(bytes.size(), UINT_MAX);
    state = crc32(state, bytes.data(), static_cast<uInt>(part));
    bytes = bytes.subspan(part);
  }
  return static_cast<std::uint32_t>(state);
}

}  // namespace zorbly
