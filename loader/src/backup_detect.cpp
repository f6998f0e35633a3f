// LoaderInfo: finds which backup memory the cartridge carries. Each test puts
// back whatever it wrote.
#include "backup_memory.h"
#include "calls.h"
#include "link_port.h"
#include "loader_state.h"
#include "remote_protocol.h"

namespace zorbly::loader {
namespace {

using namespace zorbly::protocol;

constexpr uint32_t kSramProbeBytes = 8;

uint32_t DetectSram() {
  uint8_t low[kSramProbeBytes];
  uint8_t high[kSramProbeBytes];
  for (uint32_t i = 0; i < kSramProbeBytes; ++i) {
    low[i] = BACKUP8(i);
    high[i] = BACKUP8(0x8000 + i);
    BACKUP8(i) = static_cast<uint8_t>(low[i] + 0x55);
  }
  bool kept = true;
  bool apart = true;
  for (uint32_t i = 0; i < kSramProbeBytes; ++i) {
    const uint8_t written = BACKUP8(i);
    const uint8_t mirror = BACKUP8(0x8000 + i);
    BACKUP8(i) = low[i];
    kept = kept && written == static_cast<uint8_t>(low[i] + 0x55);
    apart = apart && mirror == high[i];
  }
  if (!kept) {
    return kSaveNone;
  }
  // A 32 KB part ignores address line 15 and shows the write again at +0x8000.
  return apart ? kSaveSramBanked : kSaveSram32K;
}

struct FlashChipId {
  uint8_t manufacturer;
  uint8_t device;
};

// 64 KB chips first, at their saveChip index; then the two 128 KB chips.
const FlashChipId kFlashChips[] = {
    {0x1F, 0x3D}, {0xBF, 0xD4}, {0xC2, 0x1C}, {0x32, 0x1B}, {0xC2, 0x09}, {0x62, 0x13},
};

uint32_t DetectFlash() {
  for (uint32_t n = 65536; n != 0; --n) {
    (void)BACKUP8(0);
  }
  FlashBackupCommand(0x90);
  for (uint32_t n = 2000; n != 0; --n) {
    (void)*reinterpret_cast<volatile uint8_t*>(GBA_CART);
  }
  const uint8_t manufacturer = BACKUP8(0);
  const uint8_t device = BACKUP8(1);
  FlashBackupCommand(0xF0);
  for (uint32_t i = 0; i < sizeof(kFlashChips) / sizeof(kFlashChips[0]); ++i) {
    if (kFlashChips[i].manufacturer == manufacturer && kFlashChips[i].device == device) {
      state.saveChip = static_cast<uint16_t>(i & 3);
      return i < 4 ? kSaveFlash64K : kSaveFlash128K;
    }
  }
  return kSaveNone;
}

uint32_t DetectCartFlash() {
  CART_FLASH_BACKUP16(0) = 0x0090;
  uint32_t type = kSaveNone;
  if (CART_FLASH_BACKUP16(0) == 0x00B0 && CART_FLASH_BACKUP16(2) == 0x009F) {
    // The area powers up with its blocks locked.
    CART_FLASH_BACKUP_COMMAND = 0x0060;
    CART_FLASH_BACKUP_COMMAND = 0x00D0;
    type = kSaveCartFlash;
  }
  // Back to read mode, whichever chip took the 0x90: on a cartridge of 16 MB
  // or less that is the game chip, mirrored. Written through the lower view
  // of the same address, which no EEPROM answers.
  CART16(GBA_CART_FLASH_BACKUP - 0x0C000000u) = 0x00FF;
  return type;
}

// Writes old + 0x55 and reads it back; only the part that decodes this
// address width gets it right. Puts the old bytes back on success.
bool EepromAnswers(uint32_t block, const uint8_t* old, uint32_t addressBits) {
  uint8_t probe[8];
  uint8_t back[8];
  for (uint32_t i = 0; i < 8; ++i) {
    probe[i] = static_cast<uint8_t>(old[i] + 0x55);
  }
  EepromWriteBlock(block, probe, addressBits);
  EepromReadBlock(block, back, addressBits);
  for (uint32_t i = 0; i < 8; ++i) {
    if (back[i] != probe[i]) {
      return false;
    }
  }
  EepromWriteBlock(block, old, addressBits);
  return true;
}

uint32_t DetectEeprom() {
  uint8_t small[8];
  uint8_t large[8];
  EepromReadBlock(0, small, 6);
  EepromReadBlock(0x40, large, 14);
  if (EepromAnswers(0x40, large, 14)) {
    return kSaveEeprom8K;
  }
  if (EepromAnswers(0, small, 6)) {
    return kSaveEeprom512;
  }
  return kSaveNone;
}

}  // namespace

void LoaderInfo(const CallWords&) {
  uint32_t type = DetectSram();
  if (type == kSaveNone) {
    type = DetectFlash();
  }
  if (type == kSaveNone) {
    type = DetectCartFlash();
  }
  if (type == kSaveNone) {
    type = DetectEeprom();
  }
  state.saveType = static_cast<uint16_t>(type);
  SendWord(type);
}

}  // namespace zorbly::loader
