#pragma once
// The console around the loader: an ARMv4T CPU (Unicorn) on a bus of RAM
// regions and models of the hardware blocks the loader touches. Runs are
// bounded: each ends when the program waits on the link with nothing queued,
// restarts through the BIOS, faults, or spends its instruction budget.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sim/backup/backup_device.h"
#include "sim/cycle_model.h"
#include "sim/cartridge/cartridge_device.h"
#include "sim/io_registers.h"
#include "sim/link_master.h"
#include "sim/stop_reason.h"
#include "sim/system_bus.h"

struct uc_struct;

namespace zorbly::sim {

class Console final : private SystemBus {
 public:
  static constexpr std::uint32_t kEwram = 0x02000000;
  static constexpr std::uint32_t kEwramSize = 0x40000;
  static constexpr std::uint32_t kIwram = 0x03000000;
  static constexpr std::uint32_t kIwramSize = 0x8000;
  static constexpr std::uint32_t kIo = 0x04000000;
  static constexpr std::uint32_t kPalette = 0x05000000;
  static constexpr std::uint32_t kPaletteSize = 0x400;
  static constexpr std::uint32_t kVram = 0x06000000;
  static constexpr std::uint32_t kVramSize = 0x18000;
  static constexpr std::uint32_t kOam = 0x07000000;
  static constexpr std::uint32_t kOamSize = 0x400;
  static constexpr std::uint32_t kCartridge = 0x08000000;
  static constexpr std::uint32_t kCartridgeSize = 0x02000000;
  static constexpr std::uint32_t kSlotEnd = 0x0E000000;  // three 32 MB views of the cartridge
  static constexpr std::uint32_t kEeprom = 0x0D000000;
  static constexpr std::uint32_t kBackup = 0x0E000000;
  static constexpr std::uint32_t kBackupSize = 0x02000000;

  // CPSR mode numbers.
  static constexpr std::uint32_t kModeIrq = 0x12;
  static constexpr std::uint32_t kModeSvc = 0x13;
  static constexpr std::uint32_t kModeSys = 0x1F;

  Console();
  ~Console() override;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void PlugCartridge(std::shared_ptr<CartridgeDevice> cartridge);  // default: EmptySlot
  void PlugBackup(std::shared_ptr<BackupDevice> backup);           // default: none (open bus 0xFF)
  void PlugEeprom(std::shared_ptr<EepromDevice> eeprom);           // default: none

  // Bus access as the CPU would see it, through the models. I/O reads from
  // the host have no side effects (they complete no link transfer).
  std::uint8_t Read8(std::uint32_t address);
  std::uint16_t Read16(std::uint32_t address);
  std::uint32_t Read32(std::uint32_t address);
  void Write8(std::uint32_t address, std::uint8_t value);
  void Write16(std::uint32_t address, std::uint16_t value);
  void Write32(std::uint32_t address, std::uint32_t value);
  std::vector<std::uint8_t> ReadBytes(std::uint32_t address, std::size_t count);
  // Any region; translated code over RAM is dropped.
  void WriteBytes(std::uint32_t address, std::span<const std::uint8_t> bytes);

  LinkMaster& link() { return link_; }
  const LinkMaster& link() const { return link_; }
  IoRegisters& io() { return io_; }
  const IoRegisters& io() const { return io_; }

  // Where the next Run starts (ARM state unless thumb).
  void SetProgramCounter(std::uint32_t address, bool thumb = false);
  std::uint32_t pc() const;
  std::uint32_t cpsr() const;
  std::uint32_t Register(int n) const;  // r0-r15 of the current mode
  void SetRegister(int n, std::uint32_t value);
  std::uint32_t StackPointer(std::uint32_t mode) const;  // banked r13 of that mode
  void SetStackPointer(std::uint32_t mode, std::uint32_t value);

  StopReason Run(std::uint64_t instructionBudget);
  StopReason lastStop() const { return lastStop_; }
  // What faulted, when the last run stopped with kFault.
  const std::string& faultMessage() const { return faultMessage_; }

  std::uint8_t bootFlag() const { return bootFlag_; }  // read at the last SoftReset
  std::uint32_t softResets() const { return softResets_; }

  // Exact counting with a per-instruction hook (slower); without it the count
  // comes from translated block sizes, which is exact for ARM code that does
  // not fault in the middle of a block.
  void SetInstructionCounting(bool on);
  // Also counts the blocks of a run in progress (from hooks and callbacks).
  std::uint64_t instructionsExecuted() const;
  void ResetInstructionCount();
  // While counting: called with each instruction's address before it runs,
  // so a benchmark can weigh instructions by what they cost on the console.
  void SetInstructionObserver(std::function<void(std::uint32_t address)> observer) {
    observer_ = std::move(observer);
  }

  // Console time, in cycles of the 16.78 MHz (2^24 Hz) clock: the cycles of
  // the instructions run (from the cycle model with cycle timing on, else 2
  // per instruction, counted per translated block) plus the time the CPU
  // waited for the link and for busy chips. Waits are not spun through
  // instruction by instruction; they move the clock.
  static constexpr double kClockHz = 16777216.0;
  // kIdle: time the console went on while the host sent nothing (see
  // SetIdleUntil).
  enum class Wait { kLink, kChip, kIdle };
  // Per-instruction cycle timing; turns exact instruction counting on, and
  // link words then take their 16 us (see LinkPort).
  void SetCycleTiming(bool on);
  bool cycleTiming() const { return cycleModel_ != nullptr; }
  double NowCycles() const;
  double busyCycles() const;
  void WaitCycles(double cycles, Wait why);
  double waitedCycles(Wait why) const {
    return why == Wait::kLink ? linkWaitCycles_ : why == Wait::kChip ? chipWaitCycles_ : idleCycles_;
  }
  // Until the clock reaches `cycles`, a poll of an armed link port that the
  // master does not clock lets time pass instead of ending the run, as a
  // real console goes on while the host is silent; a loop that does nothing
  // but poll skips straight to that time. nullopt: such a poll ends the run.
  void SetIdleUntil(std::optional<double> cycles) { idleUntil_ = cycles; }

  // Unicorn cannot fetch code through the slot's callbacks. For a program
  // started in the cartridge, the CPU's first 32 MB view becomes a read-only
  // copy of the cartridge's first `bytes` bytes (zero beyond); from then on
  // the CPU's writes there fault instead of reaching the cartridge. Host
  // accesses still go to the models.
  bool RunCartridgeFromCopy(std::uint32_t bytes);

 private:
  struct Region {
    std::uint32_t base;
    std::vector<std::uint8_t>* memory;
  };

  // SystemBus (DMA view: CPU semantics for registers).
  std::uint16_t BusRead16(std::uint32_t address) override;
  std::uint32_t BusRead32(std::uint32_t address) override;
  void BusWrite16(std::uint32_t address, std::uint16_t value) override;
  void BusWrite32(std::uint32_t address, std::uint32_t value) override;
  void InvalidateCode(std::uint32_t address, std::uint32_t length) override;

  std::uint8_t* RamAt(std::uint32_t address, std::uint32_t size);
  std::uint32_t Read(std::uint32_t address, unsigned size, bool cpu);
  void Write(std::uint32_t address, unsigned size, std::uint32_t value);
  std::uint32_t SlotRead(std::uint32_t address, unsigned size);
  void SlotWrite(std::uint32_t address, unsigned size, std::uint32_t value);
  std::uint32_t BackupRead(std::uint32_t offset, unsigned size);
  void BackupWrite(std::uint32_t offset, unsigned size, std::uint32_t value);

  void RequestStop(StopReason reason);
  void OnLinkStall();
  bool RestartPending() const;
  void Fault(std::string message);
  void SetBiosStartState();

  // Unicorn callbacks.
  static std::uint64_t OnIoRead(uc_struct* uc, std::uint64_t offset, unsigned size, void* self);
  static void OnIoWrite(uc_struct* uc, std::uint64_t offset, unsigned size, std::uint64_t value, void* self);
  static std::uint64_t OnSlotRead(uc_struct* uc, std::uint64_t offset, unsigned size, void* self);
  static void OnSlotWrite(uc_struct* uc, std::uint64_t offset, unsigned size, std::uint64_t value, void* self);
  static std::uint64_t OnBackupRead(uc_struct* uc, std::uint64_t offset, unsigned size, void* self);
  static void OnBackupWrite(uc_struct* uc, std::uint64_t offset, unsigned size, std::uint64_t value,
                            void* self);
  static void OnBlock(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* self);
  static void OnCode(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* self);
  static void OnInterrupt(uc_struct* uc, std::uint32_t intno, void* self);
  static bool OnInvalidMemory(uc_struct* uc, int type, std::uint64_t address, int size, std::int64_t value,
                              void* self);
  static bool OnInvalidInstruction(uc_struct* uc, void* self);
  void HandleSwi();

  uc_struct* uc_ = nullptr;
  std::vector<std::uint8_t> bios_, ewram_, iwram_, palette_, vram_, oam_;
  std::vector<Region> ram_;
  LinkMaster link_;
  IoRegisters io_;
  std::shared_ptr<CartridgeDevice> cartridge_;
  std::shared_ptr<BackupDevice> backup_;
  std::shared_ptr<EepromDevice> eeprom_;
  std::vector<std::uint8_t> cartridgeCode_;
  // Each 32 MB view of the slot is its own map; callbacks get offsets within it.
  struct SlotView {
    Console* console;
    std::uint32_t base;
  };
  std::array<SlotView, 3> slotViews_{};

  std::optional<StopReason> pendingStop_;
  StopReason lastStop_ = StopReason::kFault;
  std::string faultMessage_;
  std::uint64_t runBudget_ = 0;
  std::uint64_t runExecuted_ = 0;
  std::uint64_t blockCount_ = 0;
  std::uint64_t exactCount_ = 0;
  std::size_t codeHook_ = 0;
  bool counting_ = false;
  std::function<void(std::uint32_t)> observer_;
  std::unique_ptr<CycleModel> cycleModel_;
  double linkWaitCycles_ = 0;
  double chipWaitCycles_ = 0;
  double idleCycles_ = 0;
  std::optional<double> idleUntil_;
  std::uint8_t bootFlag_ = 0;
  std::uint32_t softResets_ = 0;
};

}  // namespace zorbly::sim
