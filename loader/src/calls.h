// The remote calls the command loop dispatches to. Each handler receives the
// call's three arguments and does its own link exchange, with one exception:
// for EepromWrite the command loop has already received (arg2 + 3) / 4 words
// into the data buffer before the handler runs; it only acts on the buffer
// and sends the acknowledgement.
#ifndef ZORBLY_LOADER_CALLS_H
#define ZORBLY_LOADER_CALLS_H

#include <stdint.h>

namespace zorbly::loader {

struct CallWords {
  uint32_t code;
  uint32_t arg1;
  uint32_t arg2;
  uint32_t arg3;
};

using CallHandler = void (*)(const CallWords& call);

// Memory, search and restart calls.
void RamLoad(const CallWords& call);
void ReadMemory(const CallWords& call);
void WriteMemory(const CallWords& call);
void FindSlot(const CallWords& call);
void FlashEnd(const CallWords& call);
void MapperInfo(const CallWords& call);
void BlockCrc(const CallWords& call);
void BlockSum(const CallWords& call);
void ReadChecked(const CallWords& call);

// Flash cartridge calls.
void CartInfo(const CallWords& call);
void EraseBlock(const CallWords& call);
void FlashProgram(const CallWords& call);
void FlashWrite(const CallWords& call);
void FreeSpace(const CallWords& call);

// Backup-memory calls. EepromWrite finds its data already in the data buffer
// (see above).
void LoaderInfo(const CallWords& call);
void SaveBankRead(const CallWords& call);
void SaveBankWrite(const CallWords& call);
void SaveRead(const CallWords& call);
void EepromRead(const CallWords& call);
void EepromWrite(const CallWords& call);
void SaveWrite(const CallWords& call);
void SaveFlashWrite(const CallWords& call);

// Mapper helpers shared by the flash and backup drivers.
void MapperUnlock();
void MapperSelectBank(uint16_t bank);
// After a mapper register write at `address`: undoes what the value started
// in a flash chip when no mapper took it.
void SettleStrayCommand(uint32_t address);
void ResetToRead(uint32_t offset);

}  // namespace zorbly::loader

#endif
