#include "sim/link_master.h"

#include <utility>

namespace zorbly::sim {

std::vector<std::uint32_t> LinkMaster::TakeReceived() {
  std::vector<std::uint32_t> words;
  words.swap(received_);
  return words;
}

bool LinkMaster::Transfer(std::uint32_t slaveWord, std::uint32_t& masterWord) {
  if (outgoing_.empty()) return false;
  masterWord = outgoing_.front();
  outgoing_.pop_front();
  received_.push_back(slaveWord);
  ++transfers_;
  return true;
}

}  // namespace zorbly::sim
