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
    for (uint32_t n = step.times; n != 0; --n) {
      *target = step.value;
    }
  }
}

void MapperSelectBank(uint16_t bank) {
  MapperUnlock();
  GBA_REG16(kBackupBankRegister) = bank;
}

}  // namespace zorbly::loader
