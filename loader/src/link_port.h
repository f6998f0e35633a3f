// Link-port word transfer: the console is the Normal-mode 32-bit slave.
#ifndef ZORBLY_LOADER_LINK_PORT_H
#define ZORBLY_LOADER_LINK_PORT_H

#include <stdint.h>

namespace zorbly::loader {

void PrepareLinkPort();
uint32_t ReceiveWord();
void SendWord(uint32_t word);
// n transfers, each word to or from the next 4 bytes at `words`. Memory is
// read and written as two 16-bit accesses per word, low half first, so runs
// work on the cartridge bus too. ReceiveWords is the RAM-load hot path.
void ReceiveWords(uint32_t* words, uint32_t count);
void SendWords(const uint32_t* words, uint32_t count);
void SendAcknowledge();

// Streams that keep the slave armed ahead: LinkArm arms for one word;
// LinkTake waits for the armed word, re-arms at once when `rearm` is set,
// and returns the word. LinkArrived: the armed word is in.
void LinkArm();
uint32_t LinkTake(uint32_t rearm);
inline bool LinkArrived() {
  return ((*reinterpret_cast<volatile uint16_t*>(0x04000128u)) & 0x80) == 0;
}

}  // namespace zorbly::loader

#endif
