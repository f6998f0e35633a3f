#pragma once
// Console cycles of each instruction the CPU runs, ARM or Thumb, from the
// ARM7TDMI's timing: 1 cycle per code fetch from internal RAM, loads 1S + 1N + 1I, LDM
// nS + 1N + 1I, taken branches 2S + 1N, multiplies by the multiplier's early
// termination, and every data access weighted by the bus it hits: external
// work RAM (16-bit, 2 wait states), the cartridge's 16-bit bus with the wait
// states set in WAITCNT (a 32-bit access being two halves, sequential halves
// of a burst taking the second-access time), backup memory, and the 32-bit
// zero-wait buses (internal RAM, I/O, BIOS).

#include <cstdint>

namespace zorbly::sim {

class Console;

class CycleModel {
 public:
  explicit CycleModel(Console& console) : console_(console) {}

  // Called before the instruction at `pc` runs; adds its cycles. `size` is
  // 2 for a Thumb instruction, 4 for an ARM one.
  void OnInstruction(std::uint32_t pc, unsigned size = 4);
  std::uint64_t cycles() const { return cycles_; }
  void Reset() { cycles_ = 0; }

 private:
  std::uint32_t Reg(std::uint32_t n);
  bool ConditionPasses(std::uint32_t cond);
  std::uint64_t Access(std::uint32_t address, unsigned width, bool sequential);
  void SingleTransfer(std::uint32_t insn, std::uint64_t fetch);
  void HalfwordTransfer(std::uint32_t insn, std::uint64_t fetch);
  void BlockTransfer(std::uint32_t insn, std::uint64_t fetch);
  void Thumb(std::uint32_t pc);
  std::uint64_t Transfers(std::uint32_t address, std::uint32_t count);

  Console& console_;
  std::uint64_t cycles_ = 0;
};

}  // namespace zorbly::sim
