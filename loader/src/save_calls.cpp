// Backup-memory reads and writes through the data buffer.
#include "backup_memory.h"
#include "calls.h"
#include "data_buffer.h"
#include "link_port.h"
#include "loader_state.h"
#include "remote_protocol.h"

namespace zorbly::loader {
namespace {

using namespace zorbly::protocol;

constexpr uint32_t kBankSize = 0x10000;
constexpr uint32_t kBankUnit = 0x8000;

// Banked SRAM and 128 KB flash see one 64 KB bank at a time: pick the bank of
// the first byte and of every 64 KB boundary after it, whatever an earlier
// call left selected.
void SelectBankAt(uint32_t type, uint32_t offset) {
  if (type == kSaveSramBanked) {
    MapperSelectBank(static_cast<uint16_t>(offset >> 16));
  } else if (type == kSaveFlash128K) {
    FlashBackupSelectBank(offset >> 16);
  }
}

uint32_t CeilDiv(uint32_t length, uint32_t shift) {
  return (length >> shift) + ((length & ((1u << shift) - 1)) != 0 ? 1u : 0u);
}

// 32 KB unit n is half n & 1 of bank n >> 1.
void CopyBankUnit(uint32_t unit, bool toBackup) {
  uint8_t* buffer = DataBuffer();
  MapperSelectBank(static_cast<uint16_t>(unit >> 1));
  volatile uint8_t* window = &BACKUP8((unit & 1) * kBankUnit);
  for (uint32_t i = 0; i < kBankUnit; ++i) {
    if (toBackup) {
      window[i] = buffer[i];
    } else {
      buffer[i] = window[i];
    }
  }
  MapperSelectBank(0);
}

}  // namespace

void SaveRead(const CallWords& call) {
  const uint32_t type = state.saveType;
  uint8_t* buffer = DataBuffer();
  uint32_t offset = call.arg1;
  // The cartridge-flash area is read where it is written, at 0x0DF00000.
  volatile uint8_t* source = &BACKUP8(0);
  if (type == kSaveCartFlash) {
    source = reinterpret_cast<volatile uint8_t*>(GBA_CART_FLASH_BACKUP);
    CART_FLASH_BACKUP_COMMAND = 0xFF;  // read array
  }
  const uint32_t room = BufferRoom();
  uint32_t left = call.arg2;
  bool first = true;
  // A length beyond the buffer is read and sent one buffer at a time.
  do {
    const uint32_t piece = left < room ? left : room;
    for (uint32_t i = 0; i < piece; ++i, ++offset) {
      if (first || offset % kBankSize == 0) {
        SelectBankAt(type, offset);
        first = false;
      }
      buffer[i] = source[offset];
    }
    left -= piece;
    if (left == 0 && type == kSaveSramBanked) {
      MapperSelectBank(0);
    }
    SendWords(reinterpret_cast<const uint32_t*>(buffer), WordCount(piece));
  } while (left != 0);
}

void SaveWrite(const CallWords& call) {
  const uint32_t type = state.saveType == kSaveSramBanked ? kSaveSramBanked : kSaveNone;
  const uint8_t* buffer = DataBuffer();
  uint32_t offset = call.arg1;
  for (uint32_t i = 0; i < call.arg2; ++i, ++offset) {
    if (i == 0 || offset % kBankSize == 0) {
      SelectBankAt(type, offset);
    }
    BACKUP8(offset) = buffer[i];
  }
  if (type == kSaveSramBanked) {
    MapperSelectBank(0);
  }
  SendAcknowledge();
}

void SaveFlashWrite(const CallWords& call) {
  const uint32_t type = state.saveType;
  const uint8_t* buffer = DataBuffer();
  const uint32_t offset = call.arg1;
  if (type == kSaveCartFlash) {
    for (uint32_t s = 0; s < CeilDiv(call.arg2, 13); ++s) {
      CartFlashSectorWrite(static_cast<uint16_t>(offset / 0x2000 + s),
                           reinterpret_cast<const uint16_t*>(buffer + s * 0x2000));
    }
  } else if (type == kSaveFlash64K || type == kSaveFlash128K) {
    // Other types have no flash behind the window: command bytes would land in the data.
    for (uint32_t s = 0; s < CeilDiv(call.arg2, 12); ++s) {
      FlashBackupSectorWrite(static_cast<uint16_t>(offset / 0x1000 + s), buffer + s * 0x1000);
    }
  }
  SendAcknowledge();
}

void SaveBankRead(const CallWords& call) { CopyBankUnit(call.arg1, false); }

void SaveBankWrite(const CallWords& call) { CopyBankUnit(call.arg1, true); }

}  // namespace zorbly::loader
