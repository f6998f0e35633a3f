#pragma once
// The master end of the link cable: it supplies the clock, so every transfer
// it makes carries one of its queued words out and one word back in.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace zorbly::sim {

class LinkMaster {
 public:
  void Queue(std::uint32_t word) { outgoing_.push_back(word); }
  // Every word clocked in since the last call, in order.
  std::vector<std::uint32_t> TakeReceived();
  std::size_t queued() const { return outgoing_.size(); }
  std::uint64_t transfers() const { return transfers_; }

  // Console side: one transfer. Returns false (and changes nothing) when the
  // master has no word to clock out.
  bool Transfer(std::uint32_t slaveWord, std::uint32_t& masterWord);

 private:
  std::deque<std::uint32_t> outgoing_;
  std::vector<std::uint32_t> received_;
  std::uint64_t transfers_ = 0;
};

}  // namespace zorbly::sim
