// BlockCrc on the real loader: one CRC-32 per block of a console address
// range, checked against the host's own CRC of the same bytes.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "loader/include/remote_protocol.h"
#include "loader/src/loader_state.h"
#include "sim/cartridge/rom_cartridge.h"
#include "sim/loader_session.h"
#include "core/common/crc32.h"
#include "core/console/loader_calls.h"
#include "tests/support/noise.h"

namespace zorbly {
namespace {

using sim::LoaderSession;
using sim::StopReason;

constexpr std::uint32_t kScratch = 0x02030000;
constexpr std::uint32_t kStateAddress = 0x03005400;

using zorbly::testing::Noise;

// What the loader should answer: the CRC of each block, the last one short.
std::vector<std::uint32_t> ExpectedCrcs(std::span<const std::uint8_t> bytes, std::uint32_t blockSize) {
  std::vector<std::uint32_t> crcs;
  const std::size_t block = blockSize != 0 ? blockSize : bytes.size();
  for (std::size_t at = 0; at < bytes.size(); at += block) {
    crcs.push_back(Crc32(bytes.subspan(at, std::min(block, bytes.size() - at))));
  }
  return crcs;
}

void ExpectServesNextCall(LoaderSession& session) {
  session.console().Write32(kScratch + 0xF000, 0x600DCA11u);
  ASSERT_EQ(session.Call(protocol::kReadMemory, kScratch + 0xF000, 4), StopReason::kWaitingForLink);
  EXPECT_EQ(session.Receive(1), std::vector<std::uint32_t>{0x600DCA11u});
  EXPECT_EQ(session.PendingToLoader(), 0u);
}

TEST(LoaderBlockCrc, KnownAnswer) {
  LoaderSession session;
  const std::string text = "123456789";
  session.console().WriteBytes(kScratch, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  ASSERT_EQ(session.Call(protocol::kBlockCrc, kScratch, 9, 0), StopReason::kWaitingForLink);
  EXPECT_EQ(session.Receive(1), std::vector<std::uint32_t>{0xCBF43926u});
}

// Alignment of the start, bursts, tails and short last blocks all take
// their own path through the loader.
TEST(LoaderBlockCrc, EveryBlockMatchesTheHostCrc) {
  struct Case {
    std::uint32_t offset;  // from kScratch
    std::uint32_t length;
    std::uint32_t blockSize;
  };
  const Case cases[] = {
      {0, 4096, 1024},   // aligned, whole bursts, equal blocks
      {0, 4096, 0},      // one block
      {1, 100, 0},       // odd start: head bytes, one burst, tail
      {3, 3, 0},         // shorter than the alignment head
      {2, 31, 0},        // no whole burst
      {0, 1000, 96},     // last block short (1000 = 10 * 96 + 40)
      {5, 777, 64},      // unaligned blocks after the first
      {0, 16, 1},        // a CRC per byte
      {0, 65536, 4096},  // bigger than the link run of any other call
  };
  const std::vector<std::uint8_t> data = Noise(0x11000, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "offset " << c.offset << " length " << c.length << " block " << c.blockSize);
    LoaderSession session;
    session.console().WriteBytes(kScratch, data);
    const std::span<const std::uint8_t> range(data.data() + c.offset, c.length);
    const std::vector<std::uint32_t> expected = ExpectedCrcs(range, c.blockSize);
    ASSERT_EQ(session.Call(protocol::kBlockCrc, kScratch + c.offset, c.length, c.blockSize),
              StopReason::kWaitingForLink);
    EXPECT_EQ(session.Receive(expected.size()), expected);
    ExpectServesNextCall(session);
  }
}

TEST(LoaderBlockCrc, EmptyRangeSendsNothing) {
  LoaderSession session;
  ASSERT_EQ(session.Call(protocol::kBlockCrc, kScratch, 0, 0x1000), StopReason::kWaitingForLink);
  ExpectServesNextCall(session);
}

// The cartridge bus is 16 bits wide; word bursts there must still see the
// bytes in address order.
TEST(LoaderBlockCrc, CartridgeSpaceInBlocks) {
  LoaderSession session;
  auto cartridge = std::make_shared<sim::RomCartridge>(Noise(0x100000, 3));
  session.console().PlugCartridge(cartridge);
  const std::vector<std::uint32_t> expected = ExpectedCrcs(cartridge->bytes(), 0x40000);
  ASSERT_EQ(expected.size(), 4u);
  ASSERT_EQ(session.Call(protocol::kBlockCrc, 0x08000000, 0x100000, 0x40000), StopReason::kWaitingForLink);
  EXPECT_EQ(session.Receive(4), expected);
  ExpectServesNextCall(session);
}

// Its table lives in memory nobody initialises, next to the state variables:
// whatever that memory held must not matter, and the state must survive.
TEST(LoaderBlockCrc, IndependentOfLeftoverMemoryAndKeepsTheState) {
  LoaderSession session;
  const std::vector<std::uint8_t> garbage = Noise(0x1000, 11);
  session.console().WriteBytes(kStateAddress, garbage);
  const std::vector<std::uint8_t> data = Noise(512, 5);
  session.console().WriteBytes(kScratch, data);

  ASSERT_EQ(session.Call(protocol::kBlockCrc, kScratch, 512, 0), StopReason::kWaitingForLink);
  EXPECT_EQ(session.Receive(1), std::vector<std::uint32_t>{Crc32(data)});
  EXPECT_EQ(session.console().ReadBytes(kStateAddress, sizeof(loader::LoaderState)),
            std::vector<std::uint8_t>(garbage.begin(), garbage.begin() + sizeof(loader::LoaderState)));
}

// BlockSum: two words per block, the same as the host's BlockSum of the bytes.
std::vector<std::uint32_t> ExpectedSums(std::span<const std::uint8_t> bytes, std::uint32_t blockSize) {
  std::vector<std::uint32_t> words;
  const std::size_t block = blockSize != 0 ? blockSize : bytes.size();
  for (std::size_t at = 0; at < bytes.size(); at += block) {
    const std::uint64_t sum = console::BlockSum(bytes.subspan(at, std::min(block, bytes.size() - at)));
    words.push_back(static_cast<std::uint32_t>(sum));
    words.push_back(static_cast<std::uint32_t>(sum >> 32));
  }
  return words;
}

TEST(LoaderBlockSum, KnownAnswerAndBlocksMatchTheHost) {
  {
    // Words 1, 2, 3: A = 6, B = 1 + 3 + 6.
    LoaderSession session;
    const std::uint32_t words[] = {1, 2, 3};
    session.console().WriteBytes(kScratch, std::span(reinterpret_cast<const std::uint8_t*>(words), sizeof words));
    ASSERT_EQ(session.Call(protocol::kBlockSum, kScratch, 12, 0), StopReason::kWaitingForLink);
    EXPECT_EQ(session.Receive(2), (std::vector<std::uint32_t>{6, 10}));
  }
  // Whole bursts, a tail shorter than a burst, one-word blocks, a short last block.
  struct Case {
    std::uint32_t length;
    std::uint32_t blockSize;
  };
  for (const Case c : {Case{0x1000, 0x400}, Case{0x1004, 0x400}, Case{36, 4}, Case{0x2C, 0}, Case{4, 0}}) {
    SCOPED_TRACE(std::to_string(c.length) + " in blocks of " + std::to_string(c.blockSize));
    LoaderSession session;
    const std::vector<std::uint8_t> bytes = Noise(c.length, c.length);
    session.console().WriteBytes(kScratch, bytes);
    ASSERT_EQ(session.Call(protocol::kBlockSum, kScratch, c.length, c.blockSize), StopReason::kWaitingForLink);
    const std::vector<std::uint32_t> expected = ExpectedSums(bytes, c.blockSize);
    EXPECT_EQ(session.Receive(expected.size()), expected);
    ExpectServesNextCall(session);
  }
}

TEST(LoaderBlockSum, CartridgeSpaceSeesOneChangedWordAndTwoSwappedOnes) {
  std::vector<std::uint8_t> bytes = Noise(0x20000, 5);
  auto sumOf = [](const std::vector<std::uint8_t>& data) {
    LoaderSession session;
    session.console().PlugCartridge(std::make_shared<sim::RomCartridge>(data));
    EXPECT_EQ(session.Call(protocol::kBlockSum, 0x08000000, 0x20000, 0x10000), StopReason::kWaitingForLink);
    return session.Receive(4);
  };
  const std::vector<std::uint32_t> original = sumOf(bytes);
  EXPECT_EQ(original, ExpectedSums(bytes, 0x10000));
  std::vector<std::uint8_t> flipped = bytes;
  flipped[0x1235] ^= 0x10;
  EXPECT_NE(sumOf(flipped), original);
  std::vector<std::uint8_t> swapped = bytes;
  std::swap_ranges(swapped.begin() + 0x100, swapped.begin() + 0x104, swapped.begin() + 0x200);
  const std::vector<std::uint32_t> afterSwap = sumOf(swapped);
  EXPECT_EQ(afterSwap[0], original[0]) << "A alone cannot see the order";
  EXPECT_NE(afterSwap[1], original[1]) << "B weighs each word by its place";
}

// ReadChecked sends every block's words and then its sums, which the host
// computes alike; a length of 0 sends nothing.
TEST(LoaderReadChecked, SendsEachBlockThenItsSums) {
  struct Case {
    std::uint32_t length;
    std::uint32_t blockSize;
  };
  for (const Case c : {Case{0x1000, 0x400}, Case{0x1004, 0x400}, Case{12, 4}, Case{0x2C, 0}, Case{0, 0x400}}) {
    SCOPED_TRACE(std::to_string(c.length) + " in blocks of " + std::to_string(c.blockSize));
    LoaderSession session;
    const std::vector<std::uint8_t> bytes = Noise(c.length, c.length + 1);
    session.console().WriteBytes(kScratch, bytes);
    ASSERT_EQ(session.Call(protocol::kReadChecked, kScratch, c.length, c.blockSize), StopReason::kWaitingForLink);
    std::vector<std::uint32_t> expected;
    const std::vector<std::uint32_t> sums = ExpectedSums(bytes, c.blockSize);
    const std::size_t block = c.blockSize != 0 ? c.blockSize : bytes.size();
    for (std::size_t at = 0, b = 0; at < bytes.size(); at += block, ++b) {
      for (std::size_t i = at; i < std::min(at + block, bytes.size()); i += 4) {
        expected.push_back(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | static_cast<std::uint32_t>(bytes[i + 3]) << 24);
      }
      expected.push_back(sums[2 * b]);
      expected.push_back(sums[2 * b + 1]);
    }
    EXPECT_EQ(session.Receive(expected.size()), expected);
    ExpectServesNextCall(session);
  }
}

}  // namespace
}  // namespace zorbly
