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

}  // namespace zorbly::loader

#endif
