// ReadMemory and WriteMemory: console memory moved 16 bits at a time, so the
// cartridge bus and VRAM can be read and written as well as RAM.
#include "calls.h"
#include "data_buffer.h"
#include "link_port.h"

namespace zorbly::loader {

void ReadMemory(const CallWords& call) { SendWordsFrom(call.arg1, WordCount(call.arg2), 0, nullptr); }

void WriteMemory(const CallWords& call) {
  ReceiveWords(reinterpret_cast<uint32_t*>(call.arg1), WordCount(call.arg2));
}

}  // namespace zorbly::loader
