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

void SendBackup(uint32_t offset, uint32_t length, uint32_t block) {
  const uint32_t type = state.saveType;
  const bool banked = type == kSaveSramBanked || type == kSaveFlash128K;
  // The cartridge-flash area is read where it is written, at 0x0DF00000.
  uint32_t window = GBA_BACKUP;
  if (type == kSaveCartFlash) {
    window = GBA_CART_FLASH_BACKUP;
    CART_FLASH_BACKUP_COMMAND = 0xFF;  // read array
  }
  uint32_t bank = 0xFFFFFFFFu;
  uint32_t sums[2] = {0, 0};
  uint32_t* summed = block != 0 ? sums : nullptr;
  uint32_t blockLeft = block != 0 ? block : length;
  while (length != 0) {
    // Whole words up to the next bank or block boundary go out at link
    // speed; a word across a bank boundary, and a last partial word, byte
    // by byte.
    uint32_t room = banked ? kBankSize - (offset & (kBankSize - 1)) : length;
    if (banked && offset >> 16 != bank) {
      bank = offset >> 16;
      SelectBankAt(type, offset);
    }
    room = room < length ? room : length;
    const uint32_t words = (room < blockLeft ? room : blockLeft) >> 2;
    if (words != 0) {
      SendWordsFrom(window + offset, words, 1, summed);
      offset += words * 4;
      length -= words * 4;
      blockLeft -= words * 4;
    } else {
      uint32_t word = 0;
      for (uint32_t i = 0; i < 4 && length != 0; ++i, ++offset, --length) {
        if (banked && offset >> 16 != bank) {
          bank = offset >> 16;
          SelectBankAt(type, offset);
        }
        word |= static_cast<uint32_t>(reinterpret_cast<volatile uint8_t*>(window)[offset]) << (8 * i);
      }
      SendWordsFrom(reinterpret_cast<uint32_t>(&word), 1, 0, summed);
      blockLeft -= blockLeft < 4 ? blockLeft : 4;
    }
    if (summed != nullptr && (blockLeft == 0 || length == 0)) {
      SendWordsFrom(reinterpret_cast<uint32_t>(sums), 2, 0, nullptr);
      sums[0] = 0;
      sums[1] = 0;
      blockLeft = block;
    }
  }
  if (type == kSaveSramBanked) {
    MapperSelectBank(0);
  }
}

void SaveRead(const CallWords& call) { SendBackup(call.arg1, call.arg2, 0); }

void SaveWrite(const CallWords& call) {
  // The words go to the backup bus as they come in: four byte stores fit in
  // the time a word takes on the link.
  const uint32_t type = state.saveType == kSaveSramBanked ? kSaveSramBanked : kSaveNone;
  uint32_t offset = call.arg1;
  uint32_t length = call.arg2;
  uint32_t words = WordCount(length);
  uint32_t bank = 0xFFFFFFFFu;
  while (words != 0) {
    if (type == kSaveSramBanked && offset >> 16 != bank) {
      bank = offset >> 16;
      SelectBankAt(type, offset);
    }
    const uint32_t room = type == kSaveSramBanked ? kBankSize - (offset & (kBankSize - 1)) : length;
    const uint32_t whole = (room < length ? room : length) >> 2;
    if (whole != 0) {
      ReceiveWordsAsBytes(&BACKUP8(offset), whole);
      offset += whole * 4;
      length -= whole * 4;
      words -= whole;
      continue;
    }
    // A word across a bank boundary, or past the length: byte by byte.
    uint32_t word = ReceiveWord();
    --words;
    for (uint32_t i = 0; i < 4 && length != 0; ++i, ++offset, --length, word >>= 8) {
      if (type == kSaveSramBanked && offset >> 16 != bank) {
        bank = offset >> 16;
        SelectBankAt(type, offset);
      }
      BACKUP8(offset) = static_cast<uint8_t>(word);
    }
  }
  if (type == kSaveSramBanked) {
    MapperSelectBank(0);
  }
  SendAcknowledge();
}

void SaveFlashWrite(const CallWords& call) {
  const uint32_t type = state.saveType;
  const uint32_t offset = call.arg1;
  const uint32_t sectorShift = type == kSaveCartFlash ? 13 : 12;  // 8 KB or 4 KB sectors
  const uint32_t sectorSize = 1u << sectorShift;
  // The first sector's erase runs while its data comes in.
  bool erasing = false;
  if ((type == kSaveFlash64K || type == kSaveFlash128K) && !FlashBackupPageWrites() && call.arg2 != 0) {
    FlashBackupEraseStart(static_cast<uint16_t>(offset >> sectorShift));
    erasing = true;
  } else if (type == kSaveCartFlash && call.arg2 != 0) {
    erasing = CartFlashEraseStart(static_cast<uint16_t>(offset >> sectorShift));
  }
  ReceiveToBuffer(call.arg2);
  const uint8_t* buffer = DataBuffer();
  const uint32_t sectors = (call.arg2 >> sectorShift) + ((call.arg2 & (sectorSize - 1)) != 0 ? 1 : 0);
  for (uint32_t s = 0; s < sectors; ++s) {
    const uint32_t sector = static_cast<uint16_t>((offset >> sectorShift) + s);
    if (type == kSaveCartFlash) {
      CartFlashSectorWrite(sector, reinterpret_cast<const uint16_t*>(buffer + s * sectorSize), erasing);
      erasing = false;
    } else if (type == kSaveFlash64K || type == kSaveFlash128K) {
      // Other types have no flash behind the window: command bytes would land in the data.
      FlashBackupSectorWrite(sector, buffer + s * sectorSize, erasing);
      erasing = false;
    }
  }
  SendAcknowledge();
}

void SaveBankRead(const CallWords& call) { CopyBankUnit(call.arg1, false); }

void SaveBankWrite(const CallWords& call) { CopyBankUnit(call.arg1, true); }

}  // namespace zorbly::loader
