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

// The codes served, 0xFFFF0001 to 0xFFFF0011, 0xFFFF0020 and 0xFFFF0021,
// 0xFFFF0030 to 0xFFFF0032, in that order.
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
    FreeSpace,       // 0xFFFF0020
    MapperInfo,      // 0xFFFF0021
    BlockCrc,        // 0xFFFF0030
    BlockSum,        // 0xFFFF0031
    ReadChecked,     // 0xFFFF0032
};
constexpr uint32_t kFirstGroupEnd = kSaveFlashWrite - kFirstCode + 1;
constexpr uint32_t kSecondGroup = kFreeSpace - kFirstCode;
constexpr uint32_t kThirdGroup = kBlockCrc - kFirstCode;
constexpr uint32_t kCount = sizeof(kHandlers) / sizeof(kHandlers[0]);

static_assert(kCount == kFirstGroupEnd + 2 + (kReadChecked - kBlockCrc + 1));

// The handler of a code, or null for a code nobody serves.
CallHandler HandlerFor(uint32_t code) {
  uint32_t index = code - kFirstCode;
  if (index >= kThirdGroup) {
    index -= kThirdGroup - (kFirstGroupEnd + 2);
  } else if (index >= kSecondGroup) {
    index -= kSecondGroup - kFirstGroupEnd;
    if (index >= kFirstGroupEnd + 2) {
      return nullptr;
    }
  } else if (index >= kFirstGroupEnd) {
    return nullptr;
  }
  return index < kCount ? kHandlers[index] : nullptr;
}

// EepromWrite takes its data before it acts; SaveWrite and SaveFlashWrite
// take theirs themselves, while the memory is written or a sector erased.
bool ReceivesDataFirst(uint32_t code) { return code == kEepromWrite; }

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
    const CallHandler handler = HandlerFor(call.code);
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
