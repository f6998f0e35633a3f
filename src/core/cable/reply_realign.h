#pragma once
// Brings the reply stream back in step: words nobody read (a late answer, a
// word the cable sent twice) are still queued ahead of every answer. They
// are drained until a short read finds the stream empty; then the sync
// variable must read back what was written to it. Nothing here relies on
// what the cable answers to a variable write, or on what the stray words are.

#include <cstdint>

#include "core/cable/cable_protocol.h"

namespace zorbly::cable {

struct RealignLimits {
  // A reply read that waits this long without a word means the stream is empty.
  std::uint32_t quietMs = 50;
  // Stray words dropped at most: an interrupted bulk read leaves up to 65,535 behind.
  std::uint32_t maxWords = 70000;
};

[[nodiscard]] CableStatus RealignReplies(CableProtocol& protocol, RealignLimits limits = {});

}  // namespace zorbly::cable
