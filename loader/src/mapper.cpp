// The mapper of some flash cartridges: an unlock sequence written to fixed
// addresses opens its registers for one write.
#include "calls.h"
#include "gba_registers.h"

namespace zorbly::loader {
namespace {

struct UnlockStep {
  uint32_t address;
  uint16_t value;
  uint16_t times;
};

const UnlockStep kUnlockSequence[] = {
    {0x0930ECA8u, 0x5354, 1},   {0x0802468Au, 0x1234, 500}, {0x0800ECA8u, 0x5354, 1},
    {0x0802468Au, 0x5354, 1},   {0x0802468Au, 0x5678, 500}, {0x0930ECA8u, 0x5354, 1},
    {0x0802468Au, 0x5354, 1},   {0x08ECA800u, 0x5678, 1},   {0x080268A0u, 0x1234, 1},
    {0x0802468Au, 0xABCD, 500}, {0x0930ECA8u, 0x5354, 1},
};

constexpr uint32_t kBackupBankRegister = 0x0942468Au;

}  // namespace

void MapperUnlock() {
  for (const UnlockStep& step : kUnlockSequence) {
    volatile uint16_t* target = reinterpret_cast<volatile uint16_t*>(step.address);
    const uint16_t value = step.value;
    uint32_t n = step.times;
    // Four writes a turn: a backup read of banked SRAM waits on these.
    for (; n >= 4; n -= 4) {
      *target = value;
      *target = value;
      *target = value;
      *target = value;
    }
    for (; n != 0; --n) {
      *target = value;
    }
  }
}

// Without a mapper, a register write reaches a flash chip, where a value
// such as 0x10 or 0x40 starts a word program and 0x20 an erase: the unlock
// writes that follow would program a game cell, and the chip would answer
// status instead of the array. 0xFFFF completes a program without changing a
// cell and breaks any other two-cycle command; then wait, clear the error
// bits and return the chip to the array. The wait ends at once where the
// read is no status (a status has its upper byte clear): behind a mapper,
// on a ROM or in an empty slot it reads the array or the open bus.
void SettleStrayCommand(uint32_t address) {
  volatile uint16_t* at = reinterpret_cast<volatile uint16_t*>(address);
  *at = 0xFFFF;
  *at = 0x0070;
  for (uint32_t n = 0x1000; n != 0; --n) {
    const uint16_t status = *at;
    if ((status & 0x80) != 0 || (status & 0xFF00) != 0) {
      break;
    }
  }
  *at = 0x0050;
  *at = 0x00FF;
}

void MapperSelectBank(uint16_t bank) {
  MapperUnlock();
  GBA_REG16(kBackupBankRegister) = bank;
  SettleStrayCommand(kBackupBankRegister);
}

}  // namespace zorbly::loader
