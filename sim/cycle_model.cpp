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

void CycleModel::OnInstruction(std::uint32_t pc, unsigned size) {
  if (size == 2) {
    Thumb(pc);
    return;
  }
  if ((console_.cpsr() & 0x20) != 0) {  // a Thumb BL taken as one instruction
    cycles_ += 4 * Access(pc, 2, true);
    return;
  }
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

// Accesses of an LDM, STM, PUSH or POP of `count` words from `address` up.
std::uint64_t CycleModel::Transfers(std::uint32_t address, std::uint32_t count) {
  std::uint64_t cycles = 0;
  for (std::uint32_t i = 0; i < count; ++i, address += 4) cycles += Access(address, 4, i != 0);
  return cycles;
}

// Thumb instructions take the cycles of the ARM instruction they stand for,
// with 16-bit fetches.
void CycleModel::Thumb(std::uint32_t pc) {
  const std::uint32_t op = console_.Read16(pc);
  const std::uint64_t fetch = Access(pc, 2, true);
  auto low = [&](std::uint32_t shift) { return console_.Register(static_cast<int>((op >> shift) & 7)); };
  auto transfer = [&](std::uint32_t address, unsigned width, bool load) {
    cycles_ += fetch + Access(address, width, false) + (load ? 1 : 0);
  };
  switch (op >> 12) {
    case 0x4:
      if ((op & 0x0800) != 0) {  // LDR Rd, [PC, #imm]
        transfer(((pc + 4) & ~3u) + (op & 0xFF) * 4, 4, true);
      } else if ((op & 0x0400) == 0) {  // ALU operations
        const std::uint32_t alu = (op >> 6) & 15;
        cycles_ += fetch;
        if (alu == 2 || alu == 3 || alu == 4 || alu == 7) cycles_ += 1;  // shift by register
        if (alu == 13) cycles_ += MultiplyCycles(low(0));
      } else {  // high registers and BX
        const std::uint32_t kind = (op >> 8) & 3;
        const std::uint32_t rd = (op & 7) | ((op >> 4) & 8);
        cycles_ += (kind == 3 || (kind != 1 && rd == 15)) ? 3 * fetch : fetch;
      }
      return;
    case 0x5: {
      const std::uint32_t address = low(3) + low(6);
      if ((op & 0x0200) == 0) {
        transfer(address, (op & 0x0400) != 0 ? 1 : 4, (op & 0x0800) != 0);
      } else {
        const std::uint32_t kind = (op >> 10) & 3;  // STRH, LDSB, LDRH, LDSH
        transfer(address, kind == 1 ? 1 : 2, kind != 0);
      }
      return;
    }
    case 0x6:
    case 0x7: {
      const bool byte = (op & 0x1000) != 0;
      transfer(low(3) + ((op >> 6) & 31) * (byte ? 1 : 4), byte ? 1 : 4, (op & 0x0800) != 0);
      return;
    }
    case 0x8:
      transfer(low(3) + ((op >> 6) & 31) * 2, 2, (op & 0x0800) != 0);
      return;
    case 0x9:
      transfer(console_.Register(13) + (op & 0xFF) * 4, 4, (op & 0x0800) != 0);
      return;
    case 0xB:
      if ((op & 0x0600) == 0x0400) {  // PUSH, POP
        const bool pop = (op & 0x0800) != 0;
        const bool extra = (op & 0x0100) != 0;  // LR on a push, PC on a pop
        const std::uint32_t count = static_cast<std::uint32_t>(__builtin_popcount(op & 0xFF)) + (extra ? 1 : 0);
        const std::uint32_t sp = console_.Register(13);
        cycles_ += fetch + Transfers(pop ? sp : sp - 4 * count, count);
        if (pop) cycles_ += 1 + (extra ? 2 * fetch : 0);
      } else {
        cycles_ += fetch;
      }
      return;
    case 0xC: {  // LDMIA, STMIA
      const std::uint32_t count = static_cast<std::uint32_t>(__builtin_popcount(op & 0xFF));
      cycles_ += fetch + Transfers(low(8), count) + ((op & 0x0800) != 0 ? 1 : 0);
      return;
    }
    case 0xD:  // conditional branch, SWI
      cycles_ += ((op >> 8) & 15) == 15 || ConditionPasses((op >> 8) & 15) ? 3 * fetch : fetch;
      return;
    case 0xE:  // B
      cycles_ += 3 * fetch;
      return;
    case 0xF:  // BL: the second half branches
      cycles_ += (op & 0x0800) != 0 ? 3 * fetch : fetch;
      return;
    default:  // shifts, adds, immediates, address arithmetic
      cycles_ += fetch;
      return;
  }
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
