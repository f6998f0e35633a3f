// BlockCrc: console cycles per byte of cartridge space, and what verifying a
// whole 32 MB cartridge this way saves against reading it back over the link.
//
// Cycles come from an ARM7TDMI timing model applied to every instruction the
// loader runs in the simulator: 1 cycle per code fetch from internal RAM,
// loads 1S + 1N + 1I, LDM nS + 1N + 1I, taken branches 2S + 1N, and each data
// access weighted by the bus it hits (the cartridge's 16-bit bus with the
// wait states the loader set in WAITCNT, a 32-bit access being two halves).

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/common/crc32.h"
#include "loader/host/console_loader.h"
#include "loader/include/remote_protocol.h"
#include "sim/cartridge/rom_cartridge.h"
#include "sim/loader_session.h"

namespace {

using zorbly::sim::Console;
using zorbly::sim::LoaderSession;
using zorbly::sim::StopReason;
namespace protocol = zorbly::protocol;

constexpr double kClockHz = 16777216.0;  // the console's CPU clock
constexpr double kLinkWordSeconds = 16e-6;  // 2 MHz shift clock, 32 bits a word
constexpr std::uint32_t kCartridgeBytes = 0x2000000;
constexpr std::uint32_t kBlockBytes = 0x40000;

class CycleModel {
 public:
  explicit CycleModel(Console& console) : console_(console) {}

  void OnInstruction(std::uint32_t pc) {
    const std::uint32_t insn = console_.Read32(pc);
    const std::uint64_t fetch = Access(pc, 4, true);
    if (!ConditionPasses(insn >> 28)) {
      cycles_ += fetch;
      return;
    }
    if ((insn & 0x0E000000) == 0x0A000000 || (insn & 0x0FFFFFF0) == 0x012FFF10 ||
        (insn & 0x0F000000) == 0x0F000000) {
      cycles_ += 3 * fetch;  // branch, BX, SWI: 2S + 1N
    } else if ((insn & 0x0FC000F0) == 0x00000090 || (insn & 0x0F8000F0) == 0x00800090) {
      cycles_ += fetch + MultiplyCycles(Reg((insn >> 8) & 15)) + ((insn >> 21) & 1);
    } else if ((insn & 0x0E000090) == 0x00000090 && (insn & 0x60) != 0) {
      HalfwordTransfer(insn, fetch);
    } else if ((insn & 0x0C000000) == 0x04000000) {
      SingleTransfer(insn, fetch);
    } else if ((insn & 0x0E000000) == 0x08000000) {
      BlockTransfer(insn, fetch);
    } else if ((insn & 0x0C000000) == 0x00000000) {
      cycles_ += fetch;
      if ((insn & 0x02000000) == 0 && (insn & 0x10) != 0) cycles_ += 1;  // shift by register
      const std::uint32_t opcode = (insn >> 21) & 15;
      const bool writesRd = opcode < 8 || opcode > 11;
      if (writesRd && ((insn >> 12) & 15) == 15) cycles_ += 2 * fetch;
    } else {
      cycles_ += fetch;
    }
  }

  std::uint64_t cycles() const { return cycles_; }
  void Reset() { cycles_ = 0; }

 private:
  std::uint32_t Reg(std::uint32_t n) { return n == 15 ? console_.pc() + 8 : console_.Register(static_cast<int>(n)); }

  bool ConditionPasses(std::uint32_t cond) {
    const std::uint32_t cpsr = console_.cpsr();
    const bool n = cpsr >> 31 & 1, z = cpsr >> 30 & 1, c = cpsr >> 29 & 1, v = cpsr >> 28 & 1;
    switch (cond) {
      case 0: return z;
      case 1: return !z;
      case 2: return c;
      case 3: return !c;
      case 4: return n;
      case 5: return !n;
      case 6: return v;
      case 7: return !v;
      case 8: return c && !z;
      case 9: return !c || z;
      case 10: return n == v;
      case 11: return n != v;
      case 12: return !z && n == v;
      case 13: return z || n != v;
      default: return true;
    }
  }

  static std::uint64_t MultiplyCycles(std::uint32_t rs) {
    if ((rs >> 8) == 0 || (rs >> 8) == 0xFFFFFF) return 1;
    if ((rs >> 16) == 0 || (rs >> 16) == 0xFFFF) return 2;
    if ((rs >> 24) == 0 || (rs >> 24) == 0xFF) return 3;
    return 4;
  }

  // Cycles of one access of `width` bytes.
  std::uint64_t Access(std::uint32_t address, unsigned width, bool sequential) {
    const auto& waits = console_.io().waitstate();
    switch (address >> 24) {
      case 0x02: return width == 4 ? 6 : 3;
      case 0x05: case 0x06: return width == 4 ? 2 : 1;
      case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: {
        const int ws = static_cast<int>(((address >> 24) - 8) / 2);
        const std::uint64_t n = 1 + waits.FirstAccessCycles(ws), s = 1 + waits.SecondAccessCycles(ws);
        return width == 4 ? (sequential ? s : n) + s : (sequential ? s : n);
      }
      case 0x0E: case 0x0F: return 1 + waits.BackupCycles();
      default: return 1;
    }
  }

  void SingleTransfer(std::uint32_t insn, std::uint64_t fetch) {
    const bool load = insn >> 20 & 1, pre = insn >> 24 & 1, up = insn >> 23 & 1;
    const unsigned width = insn >> 22 & 1 ? 1 : 4;
    std::uint32_t offset = insn & 0xFFF;
    if (insn & 0x02000000) {
      const std::uint32_t rm = Reg(insn & 15), amount = (insn >> 7) & 31;
      switch ((insn >> 5) & 3) {
        case 0: offset = rm << amount; break;
        case 1: offset = amount ? rm >> amount : 0; break;
        case 2: offset = static_cast<std::uint32_t>(static_cast<std::int32_t>(rm) >> (amount ? amount : 31)); break;
        default: offset = amount ? (rm >> amount | rm << (32 - amount)) : rm; break;
      }
    }
    const std::uint32_t base = Reg((insn >> 16) & 15);
    const std::uint32_t address = pre ? (up ? base + offset : base - offset) : base;
    cycles_ += fetch + Access(address, width, false);
    if (load) cycles_ += 1 + (((insn >> 12) & 15) == 15 ? 2 * fetch : 0);
  }

  void HalfwordTransfer(std::uint32_t insn, std::uint64_t fetch) {
    const bool load = insn >> 20 & 1, pre = insn >> 24 & 1, up = insn >> 23 & 1;
    const std::uint32_t offset = insn >> 22 & 1 ? ((insn >> 4) & 0xF0) | (insn & 15) : Reg(insn & 15);
    const std::uint32_t base = Reg((insn >> 16) & 15);
    const std::uint32_t address = pre ? (up ? base + offset : base - offset) : base;
    const unsigned width = ((insn >> 5) & 3) == 2 ? 1 : 2;  // signed byte, else halfword
    cycles_ += fetch + Access(address, width, false) + (load ? 1 : 0);
  }

  void BlockTransfer(std::uint32_t insn, std::uint64_t fetch) {
    const bool load = insn >> 20 & 1, pre = insn >> 24 & 1, up = insn >> 23 & 1;
    const std::uint32_t list = insn & 0xFFFF;
    const std::uint32_t count = static_cast<std::uint32_t>(__builtin_popcount(list));
    const std::uint32_t base = Reg((insn >> 16) & 15);
    std::uint32_t address = up ? base + (pre ? 4 : 0) : base - 4 * count + (pre ? 0 : 4);
    cycles_ += fetch;
    for (std::uint32_t i = 0; i < count; ++i, address += 4) cycles_ += Access(address, 4, i != 0);
    if (load) cycles_ += 1 + ((list & 0x8000) ? 2 * fetch : 0);
  }

  Console& console_;
  std::uint64_t cycles_ = 0;
};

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
Run Measure(const std::shared_ptr<zorbly::sim::RomCartridge>& cartridge, std::uint32_t length) {
  LoaderSession session;
  session.console().PlugCartridge(cartridge);
  session.SetBudget(4'000'000'000ull);
  Console& console = session.console();
  CycleModel model(console);
  console.SetInstructionCounting(true);
  console.SetInstructionObserver([&model](std::uint32_t pc) { model.OnInstruction(pc); });
  console.ResetInstructionCount();
  session.Call(protocol::kBlockCrc, 0x08000000, length, kBlockBytes);
  const std::size_t blocks = (length + kBlockBytes - 1) / kBlockBytes;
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
  return 0;
}
