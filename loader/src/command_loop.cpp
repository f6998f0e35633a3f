#include "command_loop.h"

#include "calls.h"
#include "data_buffer.h"
#include "gba_registers.h"
#include "link_port.h"
#include "loader_state.h"
#include "remote_protocol.h"

namespace zorbly::loader {
namespace {

using namespace zorbly::protocol;

constexpr uint32_t kFirstCode = kCartInfo;

// Indexed by code - 0xFFFF0001; gaps are codes nobody serves.
const CallHandler kHandlers[] = {
    CartInfo,        // 0xFFFF0001
    RamLoad,         // 0xFFFF0002
    EraseBlock,      // 0xFFFF0003
    FlashProgram,    // 0xFFFF0004
    FlashWrite,      // 0xFFFF0005
    ReadMemory,      // 0xFFFF0006
    WriteMemory,     // 0xFFFF0007
    FindSlot,        // 0xFFFF0008
    FlashEnd,        // 0xFFFF0009
    SaveBankRead,    // 0xFFFF000A
    SaveBankWrite,   // 0xFFFF000B
    LoaderInfo,      // 0xFFFF000C
    SaveRead,        // 0xFFFF000D
    EepromRead,      // 0xFFFF000E
    EepromWrite,     // 0xFFFF000F
    SaveWrite,       // 0xFFFF0010
    SaveFlashWrite,  // 0xFFFF0011
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    FreeSpace,       // 0xFFFF0020
    MapperInfo,      // 0xFFFF0021
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    BlockCrc,        // 0xFFFF0030
    BlockSum,        // 0xFFFF0031
};

static_assert(sizeof(kHandlers) / sizeof(kHandlers[0]) == kBlockSum - kFirstCode + 1);

// The backup writes take their data before they act.
bool ReceivesDataFirst(uint32_t code) {
  return code == kEepromWrite || code == kSaveWrite || code == kSaveFlashWrite;
}

}  // namespace

void ResidentMain() {
  REG_WAITCNT = 0x0314;  // SRAM 4 cycles; WS0 3/1, WS1 4/4, WS2 8/8; no prefetch
  PrepareLinkPort();
  state.bufferAddress = GBA_EWRAM;
  CommandLoop();
}

void CommandLoop() {
  for (;;) {
    CallWords call;
    ReceiveWords(reinterpret_cast<uint32_t*>(&call), 4);
    const uint32_t index = call.code - kFirstCode;
    if (index >= sizeof(kHandlers) / sizeof(kHandlers[0])) {
      continue;
    }
    const CallHandler handler = kHandlers[index];
    if (handler == nullptr) {
      continue;
    }
    if (ReceivesDataFirst(call.code)) {
      ReceiveToBuffer(call.arg2);
    }
    handler(call);
  }
}

}  // namespace zorbly::loader
