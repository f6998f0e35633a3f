#pragma once
// Wall-clock time for a real cable.

#include <chrono>
#include <thread>

#include "core/cable/clock.h"

namespace zorbly::cli {

class SystemClock : public cable::Clock {
 public:
  void Sleep(std::uint32_t milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
  std::uint64_t NowMs() override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
};

}  // namespace zorbly::cli
