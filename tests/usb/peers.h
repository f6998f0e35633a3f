#pragma once
// What the emulated cable's endpoints lead to: a script of reply bytes, or
// the virtual console behind a `zorbly cable-server` (the console's CPU
// emulator exports glib's names, so it can't share a process with umockdev).

#include <algorithm>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "emulated_usb_bus.h"

namespace zorbly::testing {

// Answers with the bytes a test puts in, as soon as they are there.
class ScriptedPeer : public UsbPeer {
 public:
  void Out(int pipe, std::span<const std::uint8_t> bytes) override {
    outs.emplace_back(pipe, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }
  std::size_t In(int pipe, std::span<std::uint8_t> into) override {
    (void)pipe;
    const std::size_t ready = std::min(into.size(), replies.size());
    std::copy_n(replies.begin(), ready, into.begin());
    replies.erase(replies.begin(), replies.begin() + static_cast<std::ptrdiff_t>(ready));
    return ready;
  }

  std::deque<std::uint8_t> replies;
  std::vector<std::pair<int, std::vector<std::uint8_t>>> outs;
};

// The cable's work done by a cable server's virtual console: packets and
// data go out as frames, and what a packet makes the cable answer (a
// variable's word, a bulk read's words) is fetched at once and waits in the
// reply stream for the host's reads, as in the cable.
class CableServerPeer : public UsbPeer {
 public:
  explicit CableServerPeer(std::uint16_t port);
  ~CableServerPeer() override;
  CableServerPeer(const CableServerPeer&) = delete;
  CableServerPeer& operator=(const CableServerPeer&) = delete;

  void Out(int pipe, std::span<const std::uint8_t> bytes) override;
  std::size_t In(int pipe, std::span<std::uint8_t> into) override;

 private:
  int socket_ = -1;
  std::deque<std::uint8_t> replies_;
};

}  // namespace zorbly::testing
