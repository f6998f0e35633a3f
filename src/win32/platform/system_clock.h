#pragma once
// Real time for a download over the cable.

#include "core/cable/clock.h"

namespace zorbly::win32 {

class SystemClock : public cable::Clock {
 public:
  void Sleep(std::uint32_t milliseconds) override;
  // Milliseconds since the system started; 64 bits, so it never wraps.
  std::uint64_t NowMs() override;
};

}  // namespace zorbly::win32
