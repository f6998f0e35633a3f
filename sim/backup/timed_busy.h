#pragma once
// A backup part's operations on the simulated clock: once given a clock, a
// part is busy for its datasheet time from the moment an operation starts,
// and counts the time its operations took. Without a clock it is never busy
// here (the part counts its busy time in accesses instead).

#include <cstdint>
#include <functional>
#include <utility>

namespace zorbly::sim {

class TimedBusy {
 public:
  void SetClock(std::function<std::uint64_t()> nowNs) { now_ = std::move(nowNs); }
  bool timed() const { return static_cast<bool>(now_); }
  void Start(std::uint64_t ns) {
    if (!now_) return;
    until_ = now_() + ns;
    totalNs_ += ns;
  }
  bool Busy() const { return now_ && now_() < until_; }
  // All operations' time so far: what the part needs at the least.
  std::uint64_t totalNs() const { return totalNs_; }

 private:
  std::function<std::uint64_t()> now_;
  std::uint64_t until_ = 0;
  std::uint64_t totalNs_ = 0;
};

}  // namespace zorbly::sim
