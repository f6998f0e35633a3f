#pragma once
// Driving the real loader image on modelled flash cartridges.

#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "loader/include/remote_protocol.h"
#include "sim/cartridge/flash_cartridge.h"
#include "sim/cartridge/flash_catalogue.h"
#include "sim/loader_session.h"

namespace zorbly::flash_test {

using sim::StopReason;

constexpr std::uint32_t kStateAddress = 0x03005400;
constexpr std::uint32_t kTopParameterBlocksAddress = kStateAddress + 12;
constexpr std::uint32_t kCart = 0x08000000;

struct CartAnswer {
  std::uint32_t kind;
  std::uint32_t capacity;
  std::uint32_t blockSize;
  bool operator==(const CartAnswer&) const = default;
};

inline void PrintTo(const CartAnswer& a, std::ostream* os) {
  *os << "{kind " << a.kind << ", capacity 0x" << std::hex << a.capacity << ", block 0x" << a.blockSize
      << std::dec << "}";
}

inline CartAnswer CallCartInfo(sim::LoaderSession& session) {
  EXPECT_EQ(session.Call(protocol::kCartInfo), StopReason::kWaitingForLink);
  const std::vector<std::uint32_t> words = session.Receive(3);
  EXPECT_EQ(words.size(), 3u);
  if (words.size() != 3) return {};
  EXPECT_EQ(session.lastStop(), StopReason::kWaitingForLink);
  return {words[0], words[1], words[2]};
}

inline std::uint32_t CallForOneWord(sim::LoaderSession& session, std::uint32_t code, std::uint32_t arg1 = 0) {
  EXPECT_EQ(session.Call(code, arg1), StopReason::kWaitingForLink);
  const std::vector<std::uint32_t> words = session.Receive(1);
  EXPECT_EQ(words.size(), 1u);
  return words.empty() ? 0xDEADBEEF : words[0];
}

// Bytes as the link carries them: little-endian words, the last one padded
// with erased bytes.
inline std::vector<std::uint32_t> ToWords(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint32_t> words((bytes.size() + 3) / 4, 0xFFFFFFFFu);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    words[i / 4] &= ~(0xFFu << (8 * (i % 4)));
    words[i / 4] |= static_cast<std::uint32_t>(bytes[i]) << (8 * (i % 4));
  }
  return words;
}

inline std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> bytes(count);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

// Fills [start, end) of the cells with random halfwords that are never
// 0xFFFF, so every block touched reads as not erased.
inline void FillRandom(sim::FlashCartridge& cart, std::uint32_t start, std::uint32_t end, std::uint32_t seed) {
  std::mt19937 rng(seed);
  for (std::uint32_t o = start; o < end; o += 2) cart.Poke(o, static_cast<std::uint16_t>(rng() % 0xFFFF));
}

// A loader session with `cart` plugged in and identified.
struct FlashSession {
  explicit FlashSession(std::shared_ptr<sim::CartridgeDevice> cartridge) : cart(std::move(cartridge)) {
    session.console().PlugCartridge(cart);
  }
  CartAnswer Identify() { return CallCartInfo(session); }
  // Sends the whole call and its data; the loader runs until it waits for
  // the next call.
  StopReason Write(std::uint32_t code, std::uint32_t offset, std::span<const std::uint8_t> data) {
    const std::vector<std::uint32_t> words = ToWords(data);
    std::vector<std::uint32_t> all = {code, offset, static_cast<std::uint32_t>(data.size()), 0};
    all.insert(all.end(), words.begin(), words.end());
    return session.Send(all);
  }

  sim::LoaderSession session;
  std::shared_ptr<sim::CartridgeDevice> cart;
};

}  // namespace zorbly::flash_test
