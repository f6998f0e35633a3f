// BlockCrc: console cycles per byte of cartridge space, and what verifying a
// whole 32 MB cartridge this way saves against reading it back over the link.
//
// Cycles come from the simulator's ARM7TDMI timing model (sim/cycle_model.h)
// applied to every instruction the loader runs.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/common/crc32.h"
#include "core/console/loader_calls.h"
#include "loader/host/console_loader.h"
#include "loader/include/remote_protocol.h"
#include "sim/cartridge/rom_cartridge.h"
#include "sim/cycle_model.h"
#include "sim/loader_session.h"

namespace {

using zorbly::sim::Console;
using zorbly::sim::CycleModel;
using zorbly::sim::LoaderSession;
using zorbly::sim::StopReason;
namespace protocol = zorbly::protocol;

constexpr double kClockHz = 16777216.0;  // the console's CPU clock
constexpr double kLinkWordSeconds = 16e-6;  // 2 MHz shift clock, 32 bits a word
constexpr std::uint32_t kCartridgeBytes = 0x2000000;
constexpr std::uint32_t kBlockBytes = 0x40000;

std::vector<std::uint8_t> Noise(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  std::uint32_t x = 12345;
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return bytes;
}

struct Run {
  std::uint64_t cycles;
  std::uint64_t instructions;
  bool correct;
};

// One BlockCrc call over the first `length` bytes of the cartridge, from the
// first call word to the last reply word.
Run Measure(const std::shared_ptr<zorbly::sim::RomCartridge>& cartridge, std::uint32_t length,
            std::uint32_t code = protocol::kBlockCrc) {
  LoaderSession session;
  session.console().PlugCartridge(cartridge);
  session.SetBudget(4'000'000'000ull);
  Console& console = session.console();
  CycleModel model(console);
  console.SetInstructionCounting(true);
  console.SetInstructionObserver([&model](std::uint32_t pc) { model.OnInstruction(pc); });
  console.ResetInstructionCount();
  session.Call(code, 0x08000000, length, kBlockBytes);
  const std::size_t blocks = (length + kBlockBytes - 1) / kBlockBytes;
  if (code == protocol::kBlockSum) {
    const std::vector<std::uint32_t> words = session.Receive(2 * blocks);
    bool correct = words.size() == 2 * blocks && session.lastStop() == StopReason::kWaitingForLink;
    for (std::size_t i = 0; correct && i < blocks; ++i) {
      const std::size_t size = std::min<std::size_t>(kBlockBytes, length - i * kBlockBytes);
      const std::uint64_t sum = zorbly::console::BlockSum(std::span(cartridge->bytes().data() + i * kBlockBytes, size));
      correct = words[2 * i] == static_cast<std::uint32_t>(sum) && words[2 * i + 1] == sum >> 32;
    }
    return {model.cycles(), console.instructionsExecuted(), correct};
  }
  const std::vector<std::uint32_t> crcs = session.Receive(blocks);
  bool correct = crcs.size() == blocks && session.lastStop() == StopReason::kWaitingForLink;
  for (std::size_t i = 0; correct && i < blocks; ++i) {
    const std::size_t size = std::min<std::size_t>(kBlockBytes, length - i * kBlockBytes);
    correct = crcs[i] == zorbly::Crc32(std::span(cartridge->bytes().data() + i * kBlockBytes, size));
  }
  return {model.cycles(), console.instructionsExecuted(), correct};
}

}  // namespace

int main() {
  std::printf("Loader image: %zu bytes; resident part: %zu bytes\n", zorbly::ConsoleLoaderSize,
              zorbly::ConsoleLoaderResidentSize);
  auto cartridge = std::make_shared<zorbly::sim::RomCartridge>(Noise(kCartridgeBytes));

  // Two lengths: the slope is the cost per byte, the rest is fixed cost
  // (table set-up, call and reply words).
  const Run small = Measure(cartridge, 2 * kBlockBytes);
  const Run large = Measure(cartridge, 6 * kBlockBytes);
  const double perByte = static_cast<double>(large.cycles - small.cycles) / (4.0 * kBlockBytes);
  const double perBlock = static_cast<double>(small.cycles) - perByte * 2 * kBlockBytes;
  std::printf("BlockCrc on the cartridge bus (WS0 3/1): %.3f cycles per byte, %.2f instructions per byte, "
              "fixed %.0f cycles; answers %s\n",
              perByte, static_cast<double>(large.instructions - small.instructions) / (4.0 * kBlockBytes), perBlock,
              small.correct && large.correct ? "match the host CRCs" : "WRONG");

  // The whole cartridge once more, for the answers (cycle weights as above).
  const Run whole = Measure(cartridge, kCartridgeBytes);
  const std::size_t blocks = kCartridgeBytes / kBlockBytes;
  const double crcSeconds = static_cast<double>(whole.cycles) / kClockHz + (4 + blocks) * kLinkWordSeconds;
  const double readSeconds = (4 + kCartridgeBytes / 4.0) * kLinkWordSeconds;
  std::printf("Verify 32 MB in %zu blocks of 256 KB: %.2f s simulated (%.3f cycles per byte over the whole call, "
              "answers %s)\n",
              blocks, crcSeconds, static_cast<double>(whole.cycles) / kCartridgeBytes,
              whole.correct ? "match" : "WRONG");
  std::printf("Read back 32 MB over the link (ReadMemory, 16 us per word): %.2f s simulated\n", readSeconds);
  std::printf("Verify by CRC is %.1fx faster (goal >= 10x). Bound: the link moves a byte in %.1f console cycles; "
              "the CRC spends ~5 cycles per byte on the table lookup (AND, 3-cycle LDR from internal RAM, EOR) "
              "and ~1.1 on the cartridge bus.\n",
              readSeconds / crcSeconds, kClockHz * kLinkWordSeconds / 4);

  // BlockSum, the Fletcher-style check the host uses where blocks are whole words.
  const Run sumSmall = Measure(cartridge, 2 * kBlockBytes, protocol::kBlockSum);
  const Run sumLarge = Measure(cartridge, 6 * kBlockBytes, protocol::kBlockSum);
  const double sumPerByte = static_cast<double>(sumLarge.cycles - sumSmall.cycles) / (4.0 * kBlockBytes);
  const Run sumWhole = Measure(cartridge, kCartridgeBytes, protocol::kBlockSum);
  const double sumSeconds = static_cast<double>(sumWhole.cycles) / kClockHz + (4 + 2 * blocks) * kLinkWordSeconds;
  std::printf("BlockSum on the cartridge bus: %.3f cycles per byte; verify 32 MB: %.2f s simulated (answers %s)\n",
              sumPerByte, sumSeconds, sumSmall.correct && sumLarge.correct && sumWhole.correct ? "match" : "WRONG");
  std::printf("Verify by BlockSum is %.1fx faster than reading back (goal >= 25x); the bus alone needs ~1.1 cycles "
              "per byte (8-word bursts: one 6-cycle and fifteen 2-cycle halfword accesses per 32 bytes).\n",
              readSeconds / sumSeconds);
  return 0;
}
