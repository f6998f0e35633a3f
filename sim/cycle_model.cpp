#include "sim/cycle_model.h"

#include "sim/console.h"

namespace zorbly::sim {
namespace {

std::uint64_t MultiplyCycles(std::uint32_t rs) {
  if ((rs >> 8) == 0 || (rs >> 8) == 0xFFFFFF) return 1;
  if ((rs >> 16) == 0 || (rs >> 16) == 0xFFFF) return 2;
  if ((rs >> 24) == 0 || (rs >> 24) == 0xFF) return 3;
  return 4;
}

}  // namespace

void CycleModel::OnInstruction(std::uint32_t pc) {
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

std::uint32_t CycleModel::Reg(std::uint32_t n) { return n == 15 ? console_.pc() + 8 : console_.Register(static_cast<int>(n)); }

bool CycleModel::ConditionPasses(std::uint32_t cond) {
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

// Cycles of one access of `width` bytes.
std::uint64_t CycleModel::Access(std::uint32_t address, unsigned width, bool sequential) {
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

void CycleModel::SingleTransfer(std::uint32_t insn, std::uint64_t fetch) {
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

void CycleModel::HalfwordTransfer(std::uint32_t insn, std::uint64_t fetch) {
  const bool load = insn >> 20 & 1, pre = insn >> 24 & 1, up = insn >> 23 & 1;
  const std::uint32_t offset = insn >> 22 & 1 ? ((insn >> 4) & 0xF0) | (insn & 15) : Reg(insn & 15);
  const std::uint32_t base = Reg((insn >> 16) & 15);
  const std::uint32_t address = pre ? (up ? base + offset : base - offset) : base;
  const unsigned width = ((insn >> 5) & 3) == 2 ? 1 : 2;  // signed byte, else halfword
  cycles_ += fetch + Access(address, width, false) + (load ? 1 : 0);
}

void CycleModel::BlockTransfer(std::uint32_t insn, std::uint64_t fetch) {
  const bool load = insn >> 20 & 1, pre = insn >> 24 & 1, up = insn >> 23 & 1;
  const std::uint32_t list = insn & 0xFFFF;
  const std::uint32_t count = static_cast<std::uint32_t>(__builtin_popcount(list));
  const std::uint32_t base = Reg((insn >> 16) & 15);
  std::uint32_t address = up ? base + (pre ? 4 : 0) : base - 4 * count + (pre ? 0 : 4);
  cycles_ += fetch;
  for (std::uint32_t i = 0; i < count; ++i, address += 4) cycles_ += Access(address, 4, i != 0);
  if (load) cycles_ += 1 + ((list & 0x8000) ? 2 * fetch : 0);
}

}  // namespace zorbly::sim
