#include "data_buffer.h"

#include "gba_registers.h"
#include "link_port.h"
#include "loader_state.h"

namespace zorbly::loader {

void ReceiveToBuffer(uint32_t length) {
  uint32_t count = WordCount(length);
  const uint32_t room = BufferRoom() / 4;
  const uint32_t kept = count < room ? count : room;
  ReceiveWords(reinterpret_cast<uint32_t*>(state.bufferAddress), kept);
  for (count -= kept; count != 0; --count) {
    ReceiveWord();
  }
}

}  // namespace zorbly::loader
