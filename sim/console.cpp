#include "sim/console.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "sim/bios.h"
#include "sim/cartridge/empty_slot.h"

namespace zorbly::sim {
namespace {

// The CPU never fetches from an odd address, so a run never ends here.
constexpr std::uint64_t kNoEndAddress = 0xFFFFFFFFull;
constexpr std::uint32_t kExceptionSwi = 2;  // Unicorn's ARM exception number for SWI
constexpr std::uint32_t kThumbBit = 0x20;

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

void Check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) {
    throw std::runtime_error(std::string("console setup: ") + what + ": " + uc_strerror(err));
  }
}

int RegisterId(int n) {
  static constexpr int kIds[16] = {UC_ARM_REG_R0,  UC_ARM_REG_R1,  UC_ARM_REG_R2,  UC_ARM_REG_R3,
                                   UC_ARM_REG_R4,  UC_ARM_REG_R5,  UC_ARM_REG_R6,  UC_ARM_REG_R7,
                                   UC_ARM_REG_R8,  UC_ARM_REG_R9,  UC_ARM_REG_R10, UC_ARM_REG_R11,
                                   UC_ARM_REG_R12, UC_ARM_REG_R13, UC_ARM_REG_R14, UC_ARM_REG_R15};
  return kIds[n & 15];
}

}  // namespace

Console::Console()
    : bios_(Bios::Image()),
      ewram_(kEwramSize),
      iwram_(kIwramSize),
      palette_(kPaletteSize),
      vram_(kVramSize),
      oam_(kOamSize),
      io_(*this, link_, [this] { OnLinkStall(); }),
      cartridge_(std::make_shared<EmptySlot>()) {
  io_.timers().SetClock([this] { return NowCycles(); });
  ram_ = {{Bios::kBase, &bios_}, {kEwram, &ewram_}, {kIwram, &iwram_},
          {kPalette, &palette_}, {kVram, &vram_},   {kOam, &oam_}};

  Check(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_), "uc_open");
  // An ARMv4T model, so that instructions the console's CPU lacks fault.
  Check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_TI925T), "cpu model");
  for (const Region& region : ram_) {
    Check(uc_mem_map_ptr(uc_, region.base, region.memory->size(), UC_PROT_ALL, region.memory->data()),
          "map RAM");
  }
  Check(uc_mmio_map(uc_, kIo, IoRegisters::kSize, &Console::OnIoRead, this, &Console::OnIoWrite, this),
        "map I/O");
  // One map per 32 MB view, so that the first view can later be swapped
  // for a copy that code runs from.
  for (std::size_t i = 0; i < slotViews_.size(); ++i) {
    slotViews_[i] = {this, kCartridge + static_cast<std::uint32_t>(i) * kCartridgeSize};
    Check(uc_mmio_map(uc_, slotViews_[i].base, kCartridgeSize, &Console::OnSlotRead, &slotViews_[i],
                      &Console::OnSlotWrite, &slotViews_[i]),
          "map cartridge");
  }
  Check(uc_mmio_map(uc_, kBackup, kBackupSize, &Console::OnBackupRead, this, &Console::OnBackupWrite, this),
        "map backup");

  // Hooks go in before the first run: translated blocks only call hooks
  // that existed when they were translated.
  uc_hook hook;
  Check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&Console::OnBlock), this, 1, 0),
        "block hook");
  Check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&Console::OnInterrupt), this, 1, 0),
        "interrupt hook");
  Check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&Console::OnInvalidMemory), this,
                    1, 0),
        "memory hook");
  Check(uc_hook_add(uc_, &hook, UC_HOOK_INSN_INVALID, reinterpret_cast<void*>(&Console::OnInvalidInstruction),
                    this, 1, 0),
        "instruction hook");
  SetBiosStartState();
}

Console::~Console() {
  if (uc_) uc_close(uc_);
}

void Console::SetBiosStartState() {
  const std::pair<std::uint32_t, std::uint32_t> stacks[] = {
      {kModeIrq, Bios::kStackIrq}, {kModeSvc, Bios::kStackSvc}, {kModeSys, Bios::kStackSys}};
  for (const auto& [mode, sp] : stacks) {
    std::uint32_t cpsr = mode;
    uc_reg_write(uc_, UC_ARM_REG_CPSR, &cpsr);
    uc_reg_write(uc_, UC_ARM_REG_SP, &sp);
  }
  SetProgramCounter(kEwram);
}

void Console::PlugCartridge(std::shared_ptr<CartridgeDevice> cartridge) {
  cartridge_ = cartridge ? std::move(cartridge) : std::make_shared<EmptySlot>();
}
void Console::PlugBackup(std::shared_ptr<BackupDevice> backup) { backup_ = std::move(backup); }
void Console::PlugEeprom(std::shared_ptr<EepromDevice> eeprom) { eeprom_ = std::move(eeprom); }

// ---- bus ----

std::uint8_t* Console::RamAt(std::uint32_t address, std::uint32_t size) {
  for (const Region& region : ram_) {
    if (address >= region.base && address - region.base + size <= region.memory->size()) {
      return region.memory->data() + (address - region.base);
    }
  }
  return nullptr;
}

std::uint32_t Console::Read(std::uint32_t address, unsigned size, bool cpu) {
  address &= ~(size - 1);
  if (std::uint8_t* ram = RamAt(address, size)) {
    std::uint32_t value = 0;
    std::memcpy(&value, ram, size);
    return value;
  }
  if (address >= kIo && address < kIo + IoRegisters::kSize) {
    const std::uint32_t offset = address - kIo;
    if (cpu) return io_.Read(offset, size);
    const std::uint32_t lo = io_.Peek16(offset & ~1u);
    if (size == 4) return lo | (std::uint32_t{io_.Peek16((offset & ~1u) + 2)} << 16);
    return size == 2 ? lo : (lo >> ((offset & 1) * 8)) & 0xFF;
  }
  if (address >= kCartridge && address < kSlotEnd) return SlotRead(address, size);
  if (address >= kBackup && address < kBackup + kBackupSize) return BackupRead(address - kBackup, size);
  return 0;
}

void Console::Write(std::uint32_t address, unsigned size, std::uint32_t value) {
  address &= ~(size - 1);
  if (std::uint8_t* ram = RamAt(address, size)) {
    std::memcpy(ram, &value, size);
    return;
  }
  if (address >= kIo && address < kIo + IoRegisters::kSize) {
    io_.Write(address - kIo, size, value);
  } else if (address >= kCartridge && address < kSlotEnd) {
    SlotWrite(address, size, value);
  } else if (address >= kBackup && address < kBackup + kBackupSize) {
    BackupWrite(address - kBackup, size, value);
  }
}

std::uint32_t Console::SlotRead(std::uint32_t address, unsigned size) {
  // The slot is a 16-bit bus: wider accesses become 16-bit ones, low half first.
  if (eeprom_ && address >= kEeprom) {
    if (size == 4) {
      const std::uint32_t lo = eeprom_->Read16();
      return lo | (std::uint32_t{eeprom_->Read16()} << 16);
    }
    const std::uint16_t unit = eeprom_->Read16();
    return size == 2 ? unit : (unit >> ((address & 1) * 8)) & 0xFF;
  }
  const std::uint32_t offset = address & (kCartridgeSize - 1);
  if (size == 4) {
    const std::uint32_t lo = cartridge_->Read16(offset);
    return lo | (std::uint32_t{cartridge_->Read16(offset + 2)} << 16);
  }
  const std::uint16_t half = cartridge_->Read16(offset & ~1u);
  return size == 2 ? half : (half >> ((offset & 1) * 8)) & 0xFF;
}

void Console::SlotWrite(std::uint32_t address, unsigned size, std::uint32_t value) {
  if (eeprom_ && address >= kEeprom) {
    if (size == 4) {
      eeprom_->Write16(static_cast<std::uint16_t>(value));
      eeprom_->Write16(static_cast<std::uint16_t>(value >> 16));
    } else {
      eeprom_->Write16(static_cast<std::uint16_t>(size == 2 ? value : value & 0xFF));
    }
    return;
  }
  const std::uint32_t offset = address & (kCartridgeSize - 1);
  if (size == 4) {
    cartridge_->Write16(offset, static_cast<std::uint16_t>(value));
    cartridge_->Write16(offset + 2, static_cast<std::uint16_t>(value >> 16));
  } else if (size == 2) {
    cartridge_->Write16(offset, static_cast<std::uint16_t>(value));
  } else {
    // A byte store drives the same byte on both halves of the data bus.
    const std::uint16_t byte = value & 0xFF;
    cartridge_->Write16(offset & ~1u, static_cast<std::uint16_t>(byte | (byte << 8)));
  }
}

std::uint32_t Console::BackupRead(std::uint32_t offset, unsigned size) {
  // 8-bit bus: a wider read repeats the byte in every lane.
  const std::uint32_t byte = backup_ ? backup_->Read8(offset) : 0xFF;
  return byte * (size == 4 ? 0x01010101u : size == 2 ? 0x0101u : 1u);
}

void Console::BackupWrite(std::uint32_t offset, unsigned size, std::uint32_t value) {
  if (!backup_) return;
  const unsigned lane = offset & (size - 1);
  backup_->Write8(offset, static_cast<std::uint8_t>(value >> (8 * lane)));
}

std::uint8_t Console::Read8(std::uint32_t address) { return static_cast<std::uint8_t>(Read(address, 1, false)); }
std::uint16_t Console::Read16(std::uint32_t address) {
  return static_cast<std::uint16_t>(Read(address, 2, false));
}
std::uint32_t Console::Read32(std::uint32_t address) { return Read(address, 4, false); }

void Console::Write8(std::uint32_t address, std::uint8_t value) {
  Write(address, 1, value);
  InvalidateCode(address, 1);
}
void Console::Write16(std::uint32_t address, std::uint16_t value) {
  Write(address, 2, value);
  InvalidateCode(address & ~1u, 2);
}
void Console::Write32(std::uint32_t address, std::uint32_t value) {
  Write(address, 4, value);
  InvalidateCode(address & ~3u, 4);
}

std::vector<std::uint8_t> Console::ReadBytes(std::uint32_t address, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  if (count > 0) {
    if (const std::uint8_t* ram = RamAt(address, static_cast<std::uint32_t>(count))) {
      std::memcpy(bytes.data(), ram, count);
      return bytes;
    }
  }
  for (std::size_t i = 0; i < count; ++i) bytes[i] = Read8(address + static_cast<std::uint32_t>(i));
  return bytes;
}

void Console::WriteBytes(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (std::uint8_t* ram = RamAt(address, static_cast<std::uint32_t>(bytes.size()))) {
    std::memcpy(ram, bytes.data(), bytes.size());
  } else {
    for (std::size_t i = 0; i < bytes.size(); ++i) Write(address + static_cast<std::uint32_t>(i), 1, bytes[i]);
  }
  InvalidateCode(address, static_cast<std::uint32_t>(bytes.size()));
}

std::uint16_t Console::BusRead16(std::uint32_t address) { return static_cast<std::uint16_t>(Read(address, 2, true)); }
std::uint32_t Console::BusRead32(std::uint32_t address) { return Read(address, 4, true); }
void Console::BusWrite16(std::uint32_t address, std::uint16_t value) { Write(address, 2, value); }
void Console::BusWrite32(std::uint32_t address, std::uint32_t value) { Write(address, 4, value); }

void Console::InvalidateCode(std::uint32_t address, std::uint32_t length) {
  // Stores by the CPU itself are tracked by the translator; writes that
  // bypass it (host, modelled DMA) must drop stale translations here.
  for (const Region& region : ram_) {
    const std::uint64_t begin = region.base;
    const std::uint64_t end = begin + region.memory->size();
    const std::uint64_t lo = std::max<std::uint64_t>(address, begin);
    const std::uint64_t hi = std::min<std::uint64_t>(std::uint64_t{address} + length, end);
    if (lo < hi) uc_ctl_remove_cache(uc_, lo, hi);
  }
}

// ---- CPU state ----

void Console::SetProgramCounter(std::uint32_t address, bool thumb) {
  // Unicorn takes the state from bit 0 of a PC write, not from CPSR.T.
  std::uint32_t pc = (address & ~1u) | (thumb ? 1u : 0u);
  uc_reg_write(uc_, UC_ARM_REG_PC, &pc);
}

std::uint32_t Console::pc() const { return Register(15); }

std::uint32_t Console::cpsr() const {
  std::uint32_t value = 0;
  uc_reg_read(uc_, UC_ARM_REG_CPSR, &value);
  return value;
}

std::uint32_t Console::Register(int n) const {
  std::uint32_t value = 0;
  uc_reg_read(uc_, RegisterId(n), &value);
  return value;
}

void Console::SetRegister(int n, std::uint32_t value) { uc_reg_write(uc_, RegisterId(n), &value); }

std::uint32_t Console::StackPointer(std::uint32_t mode) const {
  // Switch to the mode to see its bank, then switch back.
  std::uint32_t saved = cpsr();
  std::uint32_t pc = Register(15);
  std::uint32_t other = (saved & ~0x1Fu) | (mode & 0x1F);
  uc_reg_write(uc_, UC_ARM_REG_CPSR, &other);
  const std::uint32_t sp = Register(13);
  uc_reg_write(uc_, UC_ARM_REG_CPSR, &saved);
  pc |= (saved & kThumbBit) ? 1u : 0u;
  uc_reg_write(uc_, UC_ARM_REG_PC, &pc);
  return sp;
}

void Console::SetStackPointer(std::uint32_t mode, std::uint32_t value) {
  std::uint32_t saved = cpsr();
  std::uint32_t pc = Register(15);
  std::uint32_t other = (saved & ~0x1Fu) | (mode & 0x1F);
  uc_reg_write(uc_, UC_ARM_REG_CPSR, &other);
  uc_reg_write(uc_, UC_ARM_REG_SP, &value);
  uc_reg_write(uc_, UC_ARM_REG_CPSR, &saved);
  pc |= (saved & kThumbBit) ? 1u : 0u;
  uc_reg_write(uc_, UC_ARM_REG_PC, &pc);
}

// ---- running ----

void Console::RequestStop(StopReason reason) {
  // Stopping inside an MMIO callback makes Unicorn re-run part of the block
  // on resume; the block (or code) hook stops at the next boundary instead.
  if (!pendingStop_) pendingStop_ = reason;
}

void Console::OnLinkStall() {
  // How far a loop that also does other work (a chip's status, a timer) is
  // moved on at each poll that finds no word: coarse beside a word's 16 us,
  // fine beside a chip's erase.
  constexpr double kIdleStepCycles = kClockHz / 1000;
  const double now = NowCycles();
  if (!idleUntil_ || now >= *idleUntil_) {
    RequestStop(StopReason::kWaitingForLink);
    return;
  }
  const double left = *idleUntil_ - now;
  if (io_.link().OnlyPolling()) {
    WaitCycles(left, Wait::kIdle);
    RequestStop(StopReason::kWaitingForLink);
    return;
  }
  WaitCycles(std::min(left, kIdleStepCycles), Wait::kIdle);
}

bool Console::RestartPending() const {
  return pendingStop_ == StopReason::kRestartIntoRam || pendingStop_ == StopReason::kRestartIntoCartridge;
}

void Console::Fault(std::string message) {
  // A fault outranks a stop that was only waiting for the next block. After
  // a restart, Unicorn may still try to fetch at the new entry before it
  // stops (the cartridge cannot be fetched from); that is no fault.
  if (RestartPending() || pendingStop_ == StopReason::kFault) return;
  faultMessage_ = std::move(message);
  pendingStop_ = StopReason::kFault;
}

StopReason Console::Run(std::uint64_t instructionBudget) {
  pendingStop_.reset();
  faultMessage_.clear();
  runBudget_ = instructionBudget;
  runExecuted_ = 0;
  const bool thumb = (cpsr() & kThumbBit) != 0;
  const std::uint64_t begin = pc() | (thumb ? 1u : 0u);
  const uc_err err = uc_emu_start(uc_, begin, kNoEndAddress, 0, 0);
  blockCount_ += runExecuted_;
  runExecuted_ = 0;
  lastStop_ = pendingStop_ && (err == UC_ERR_OK || RestartPending()) ? *pendingStop_ : StopReason::kFault;
  if (lastStop_ == StopReason::kFault) {
    if (faultMessage_.empty()) {
      faultMessage_ = err != UC_ERR_OK ? std::string(uc_strerror(err)) : std::string("run ended without a reason");
    }
    faultMessage_ += " at pc " + Hex(pc());
  }
  return lastStop_;
}

void Console::SetInstructionCounting(bool on) {
  if (on == counting_) return;
  counting_ = on;
  if (on) {
    uc_hook hook;
    Check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&Console::OnCode), this, 1, 0),
          "code hook");
    codeHook_ = hook;
  } else {
    uc_hook_del(uc_, codeHook_);
  }
  // Blocks translated before the change would keep the old hook set. (A
  // full TB flush costs seconds in this Unicorn; dropping the RAM ranges
  // where code can live does the same job.)
  for (const Region& region : ram_) {
    InvalidateCode(region.base, static_cast<std::uint32_t>(region.memory->size()));
  }
  exactCount_ = 0;
}

std::uint64_t Console::instructionsExecuted() const {
  return counting_ ? exactCount_ : blockCount_ + runExecuted_;
}

bool Console::RunCartridgeFromCopy(std::uint32_t bytes) {
  if (!cartridgeCode_.empty()) return true;
  bytes = std::min(bytes, kCartridgeSize);
  cartridgeCode_.assign(kCartridgeSize, 0);
  for (std::uint32_t offset = 0; offset + 1 < bytes; offset += 2) {
    const std::uint16_t half = cartridge_->Read16(offset);
    cartridgeCode_[offset] = static_cast<std::uint8_t>(half);
    cartridgeCode_[offset + 1] = static_cast<std::uint8_t>(half >> 8);
  }
  if (uc_mem_unmap(uc_, kCartridge, kCartridgeSize) != UC_ERR_OK) return false;
  return uc_mem_map_ptr(uc_, kCartridge, kCartridgeSize, UC_PROT_READ | UC_PROT_EXEC, cartridgeCode_.data()) ==
         UC_ERR_OK;
}

void Console::SetCycleTiming(bool on) {
  if (on == cycleTiming()) return;
  // Words take their 16 us only on a clock that counts cycles; without it a
  // transfer is over as soon as the master clocks it.
  if (on) {
    SetInstructionCounting(true);
    cycleModel_ = std::make_unique<CycleModel>(*this);
    io_.link().SetClock([this] { return NowCycles(); },
                        [this](double until) { WaitCycles(until - NowCycles(), Wait::kLink); });
  } else {
    cycleModel_.reset();
    io_.link().SetClock(nullptr, nullptr);
  }
}

double Console::busyCycles() const {
  return cycleModel_ ? static_cast<double>(cycleModel_->cycles()) : 2.0 * static_cast<double>(instructionsExecuted());
}

double Console::NowCycles() const { return busyCycles() + linkWaitCycles_ + chipWaitCycles_ + idleCycles_; }

void Console::WaitCycles(double cycles, Wait why) {
  if (cycles <= 0) return;
  (why == Wait::kLink ? linkWaitCycles_ : why == Wait::kChip ? chipWaitCycles_ : idleCycles_) += cycles;
}

void Console::ResetInstructionCount() {
  exactCount_ = 0;
  blockCount_ = 0;
}

// ---- Unicorn callbacks ----

std::uint64_t Console::OnIoRead(uc_struct*, std::uint64_t offset, unsigned size, void* self) {
  return static_cast<Console*>(self)->io_.Read(static_cast<std::uint32_t>(offset), size);
}

void Console::OnIoWrite(uc_struct*, std::uint64_t offset, unsigned size, std::uint64_t value, void* self) {
  static_cast<Console*>(self)->io_.Write(static_cast<std::uint32_t>(offset), size,
                                         static_cast<std::uint32_t>(value));
}

std::uint64_t Console::OnSlotRead(uc_struct*, std::uint64_t offset, unsigned size, void* view) {
  const SlotView& v = *static_cast<SlotView*>(view);
  v.console->io_.link().OtherTimedRead();
  return v.console->SlotRead(v.base + static_cast<std::uint32_t>(offset), size);
}

void Console::OnSlotWrite(uc_struct*, std::uint64_t offset, unsigned size, std::uint64_t value, void* view) {
  const SlotView& v = *static_cast<SlotView*>(view);
  v.console->SlotWrite(v.base + static_cast<std::uint32_t>(offset), size, static_cast<std::uint32_t>(value));
}

std::uint64_t Console::OnBackupRead(uc_struct*, std::uint64_t offset, unsigned size, void* self) {
  auto* console = static_cast<Console*>(self);
  console->io_.link().OtherTimedRead();
  return console->BackupRead(static_cast<std::uint32_t>(offset), size);
}

void Console::OnBackupWrite(uc_struct*, std::uint64_t offset, unsigned size, std::uint64_t value, void* self) {
  static_cast<Console*>(self)->BackupWrite(static_cast<std::uint32_t>(offset), size,
                                           static_cast<std::uint32_t>(value));
}

void Console::OnBlock(uc_struct* uc, std::uint64_t, std::uint32_t size, void* self) {
  auto* console = static_cast<Console*>(self);
  if (console->pendingStop_) {
    uc_emu_stop(uc);
    return;
  }
  const std::uint64_t instructions = size >= 4 ? size / 4 : 1;
  if (console->runExecuted_ + instructions > console->runBudget_) {
    console->RequestStop(StopReason::kBudgetExceeded);
    uc_emu_stop(uc);
    return;
  }
  console->runExecuted_ += instructions;
}

void Console::OnCode(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* self) {
  auto* console = static_cast<Console*>(self);
  if (console->pendingStop_) {
    uc_emu_stop(uc);
    return;
  }
  ++console->exactCount_;
  if (console->cycleModel_) console->cycleModel_->OnInstruction(static_cast<std::uint32_t>(address), size);
  if (console->observer_) console->observer_(static_cast<std::uint32_t>(address));
}

void Console::OnInterrupt(uc_struct* uc, std::uint32_t intno, void* self) {
  auto* console = static_cast<Console*>(self);
  if (intno == kExceptionSwi) {
    console->HandleSwi();
  } else {
    console->Fault("CPU exception " + std::to_string(intno));
  }
  uc_emu_stop(uc);
}

void Console::HandleSwi() {
  const bool thumb = (cpsr() & kThumbBit) != 0;
  const std::uint32_t next = pc();
  const std::uint32_t instruction =
      thumb ? Read(next - 2, 2, false) : Read(next - 4, 4, false);
  const std::uint8_t function = Bios::FunctionNumber(instruction, thumb);
  if (function != Bios::kSoftReset) {
    Fault("unsupported BIOS call " + std::to_string(function));
    return;
  }
  const Bios::Restart restart = Bios::SoftReset(iwram_);
  bootFlag_ = restart.bootFlag;
  ++softResets_;
  SetBiosStartState();
  SetProgramCounter(restart.entry);
  // The restarted program is new code wherever it lies.
  InvalidateCode(kEwram, kEwramSize);
  InvalidateCode(kIwram, kIwramSize);
  // The CPU state is already the restarted one, so this outranks a link wait.
  if (pendingStop_ != StopReason::kFault) pendingStop_ = restart.reason;
}

bool Console::OnInvalidMemory(uc_struct*, int type, std::uint64_t address, int size, std::int64_t, void* self) {
  const char* what = type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT ? "fetch"
                     : type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT ? "write"
                                                                                  : "read";
  static_cast<Console*>(self)->Fault(std::string("invalid ") + what + " of " + std::to_string(size) +
                                     " bytes at " + Hex(static_cast<std::uint32_t>(address)));
  return false;
}

bool Console::OnInvalidInstruction(uc_struct*, void* self) {
  auto* console = static_cast<Console*>(self);
  console->Fault("undefined instruction");
  return false;
}

}  // namespace zorbly::sim

#if defined(__SANITIZE_ADDRESS__)
// Unicorn 2.0.1 leaks a small bitmap when stores hit a page holding
// translated code; that is its own, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libunicorn.so\n"; }
#endif
