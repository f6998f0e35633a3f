// CartInfo: mapper probe, mode command, identification of the chip set.
#include "calls.h"
#include "flash_driver.h"
#include "link_port.h"
#include "loader_state.h"
#include "remote_protocol.h"

namespace zorbly::loader {
namespace {

using namespace zorbly::protocol;

constexpr uint32_t kPageRegister = 0x096B592Eu;
constexpr uint32_t kModeRegister = 0x09E2468Au;
constexpr uint32_t kMB = 0x100000;

// First 16 bytes of the logo in every cartridge header, as halfwords.
const uint16_t kLogoStart[8] = {0xFF24, 0x51AE, 0x9A69, 0x21A2, 0x843D, 0x0A82, 0xE484, 0xAD09};

void WriteMapperRegister(uint32_t address, uint16_t value) {
  MapperUnlock();
  GBA_REG16(address) = value;
}

uint8_t ProbeMapper() {
  const volatile uint32_t* cart = reinterpret_cast<const volatile uint32_t*>(GBA_CART);
  uint32_t* copy = reinterpret_cast<uint32_t*>(DataBuffer());
  for (uint32_t i = 0; i < 256; ++i) {
    copy[i] = cart[i];
  }
  WriteMapperRegister(kPageRegister, 0x0010);
  SettleStrayCommand(kPageRegister);
  uint8_t present = 0;
  for (uint32_t i = 1; i < 256; ++i) {
    if (cart[i] != copy[i]) {
      present = 1;
      break;
    }
  }
  WriteMapperRegister(kPageRegister, 0x0000);
  return present;
}

// Identifier of a further pair: the array at 0 is restored first so that a
// cartridge repeating its first pair there answers with data, not codes.
uint16_t ProbePair(uint32_t base) {
  CART16(base) = 0x0090;
  CART16(0) = 0x00FF;
  return CART16(base + 4);
}

bool IsEither(uint16_t value, uint16_t first) { return (value | 1) == (first | 1); }

void UnlockBlocks() {
  for (uint32_t o = 0; o < state.capacity; o += 0x4000) {
    volatile uint16_t* at = CartAt(o);
    for (int chip = 0; chip < 2; ++chip) {
      at[chip] = 0x0060;
      at[chip] = 0x00D0;
      at[chip] = 0x00FF;
    }
  }
}

// End of a ROM: unused cartridge addresses read as their halfword index.
uint32_t RomCapacity() {
  for (uint32_t n = 0; n < 32; ++n) {
    volatile uint16_t* at = CartAt(n * kMB);
    uint32_t i = 0;
    while (i < 256 && at[i] == i) {
      ++i;
    }
    if (i == 256) {
      return n * kMB;
    }
  }
  return 32 * kMB;
}

bool HasHeaderLogo() {
  for (uint32_t i = 0; i < 8; ++i) {
    if (CART16(4 + 2 * i) != kLogoStart[i]) {
      return false;
    }
  }
  return true;
}

void Identify() {
  LoaderState& s = state;
  CART16(0) = 0x0090;
  const uint16_t manufacturer = CART16(0);
  const uint16_t device = CART16(2);
  uint32_t kind = kCartNone, capacity = 0, block = 0, top = 0;
  bool unlock = false;

  if (manufacturer == 0x0089) {
    if (device >= 0x0016 && device <= 0x0018) {
      kind = kCartIntelSingle;
      capacity = (4 * kMB) << (device - 0x0016);
      block = 0x20000;
    } else if (device == 0x8897) {
      kind = kCartIntelBottomSingle;
      capacity = 4 * kMB;
      block = 0x10000;
    } else {
      const uint16_t pair = CART16(4);
      if (pair >= 0x0016 && pair <= 0x0018) {
        kind = kCartIntelPair;
        capacity = (8 * kMB) << (pair - 0x0016);
        block = 0x40000;
      } else if (pair >= 0x8801 && pair <= 0x8803) {
        kind = kCartIntelPair;
        block = 0x40000;
        capacity = 32 * kMB;
        if (pair == 0x8801 && ProbePair(0x1000000) != 0x8801) {
          capacity = 16 * kMB;
        }
        unlock = true;
      } else if (IsEither(pair, 0x8896)) {
        kind = kCartIntelParamPair;
        block = 0x20000;
        top = pair == 0x8896;
        capacity = IsEither(ProbePair(0x800000), 0x8896) ? 16 * kMB : 8 * kMB;
      } else if (IsEither(pair, 0x88C4)) {
        kind = kCartIntelParamPair;
        block = 0x20000;
        top = pair == 0x88C4;
        capacity = 8 * kMB;
        if (IsEither(ProbePair(0x800000), 0x88C4)) {
          capacity = IsEither(ProbePair(0x1000000), 0x88C4) ? 32 * kMB : 16 * kMB;
        }
        unlock = true;
      } else if (IsEither(pair, 0x88CC)) {
        kind = kCartIntelParamPair;
        block = 0x20000;
        top = pair == 0x88CC;
        capacity = IsEither(ProbePair(0x1000000), 0x88CC) ? 32 * kMB : 16 * kMB;
        unlock = true;
      }
    }
  } else if (manufacturer == 0x00B0) {
    if (device == 0x00E2) {
      kind = kCartSharp;
      capacity = 8 * kMB;
      block = 0x10000;
    }
  } else if (manufacturer == 0x001C) {
    if (CART16(4) == 0x0020) {
      kind = kCartPagePair;
      block = 0x20000;
      top = 1;
      capacity = ProbePair(0x800000) == 0x0020 ? 16 * kMB : 8 * kMB;
    }
  } else if (HasHeaderLogo()) {
    kind = kCartRom;
    capacity = RomCapacity();
  }

  if (kind <= kCartRom) {
    CommandUnlock();
    CART16(0xAAA) = 0x0090;
    if (CART16(0) == 0x0004) {
      const uint16_t code = CART16(2);
      if (code == 0x22C4) {
        kind = kCartCommandSet2M;
        capacity = 2 * kMB;
        block = 0x10000;
      } else if (code == 0x22DA) {
        kind = kCartCommandSet1M;
        capacity = 1 * kMB;
        block = 0x10000;
      }
    }
  }

  s.cartKind = kind;
  s.capacity = capacity;
  s.blockSize = block;
  s.topParameterBlocks = top;
  if (unlock) {
    UnlockBlocks();
  }
}

}  // namespace

void CartInfo(const CallWords&) {
  state.mapperPresent = ProbeMapper();
  WriteMapperRegister(kModeRegister, 0x9413);
  Identify();
  // cartKind, capacity and blockSize lie in this order at the start of state.
  SendWordsFrom(reinterpret_cast<uint32_t>(&state.cartKind), 3, 0, nullptr);
  for (uint32_t o = 0; o < 32 * kMB; o += 8 * kMB) {
    ResetToRead(o);
  }
}

}  // namespace zorbly::loader
