// Moving call data between the link and the data buffer.
#ifndef ZORBLY_LOADER_DATA_BUFFER_H
#define ZORBLY_LOADER_DATA_BUFFER_H

#include <stdint.h>

namespace zorbly::loader {

// (bytes + 3) / 4 without wrapping for lengths near 4 GB.
inline uint32_t WordCount(uint32_t bytes) { return (bytes >> 2) + ((bytes & 3) != 0 ? 1u : 0u); }

// Receives WordCount(length) words into the data buffer. Words that would
// land beyond the end of external work RAM are received and dropped, so an
// oversized length never reaches internal RAM and the resident code.
void ReceiveToBuffer(uint32_t length);

}  // namespace zorbly::loader

#endif
