// Moving call data between the link and the data buffer.
#ifndef ZORBLY_LOADER_DATA_BUFFER_H
#define ZORBLY_LOADER_DATA_BUFFER_H

#include <stdint.h>

#include "gba_registers.h"
#include "loader_state.h"

namespace zorbly::loader {

// Bytes from the data buffer to the end of external work RAM. Calls that
// gather more than this send it in pieces of this size.
inline uint32_t BufferRoom() { return GBA_EWRAM + GBA_EWRAM_SIZE - state.bufferAddress; }

// (bytes + 3) / 4 without wrapping for lengths near 4 GB.
inline uint32_t WordCount(uint32_t bytes) { return (bytes >> 2) + ((bytes & 3) != 0 ? 1u : 0u); }

// Receives WordCount(length) words into the data buffer. Words that would
// land beyond the end of external work RAM are received and dropped, so an
// oversized length never reaches internal RAM and the resident code.
void ReceiveToBuffer(uint32_t length);

}  // namespace zorbly::loader

#endif
