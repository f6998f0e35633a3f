// Stand-ins for the flash and backup drivers: weak no-ops, so the loader links
// while the drivers' own definitions are still on their way.
#include "calls.h"

#define ZORBLY_PENDING_CALL(name) \
  __attribute__((weak)) void name(const CallWords&) {}

namespace zorbly::loader {

ZORBLY_PENDING_CALL(CartInfo)
ZORBLY_PENDING_CALL(EraseBlock)
ZORBLY_PENDING_CALL(FlashProgram)
ZORBLY_PENDING_CALL(FlashWrite)
ZORBLY_PENDING_CALL(FreeSpace)
ZORBLY_PENDING_CALL(LoaderInfo)
ZORBLY_PENDING_CALL(SaveBankRead)
ZORBLY_PENDING_CALL(SaveBankWrite)
ZORBLY_PENDING_CALL(SaveRead)
ZORBLY_PENDING_CALL(EepromRead)
ZORBLY_PENDING_CALL(EepromWrite)
ZORBLY_PENDING_CALL(SaveWrite)
ZORBLY_PENDING_CALL(SaveFlashWrite)

__attribute__((weak)) void MapperUnlock() {}
__attribute__((weak)) void MapperSelectBank(uint16_t) {}
__attribute__((weak)) void ResetToRead(uint32_t) {}

}  // namespace zorbly::loader
