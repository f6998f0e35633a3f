#pragma once
// Time as the download sees it: real time on a cable, simulated time on the
// virtual console, scripted time in tests.

#include <cstdint>

namespace zorbly::cable {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual void Sleep(std::uint32_t milliseconds) = 0;
  // Milliseconds since an arbitrary start; never goes back.
  virtual std::uint64_t NowMs() = 0;
};

}  // namespace zorbly::cable
