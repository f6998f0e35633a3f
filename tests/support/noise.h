#pragma once
// Bytes that look like nothing in particular, the same for the same seed:
// test and benchmark data no reader could take for a pattern.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorbly::testing {

inline std::vector<std::uint8_t> Noise(std::size_t count, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(count);
  std::uint32_t x = seed;
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return bytes;
}

}  // namespace zorbly::testing
