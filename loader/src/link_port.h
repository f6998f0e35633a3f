// Link-port word transfer: the console is the Normal-mode 32-bit slave.
#ifndef ZORBLY_LOADER_LINK_PORT_H
#define ZORBLY_LOADER_LINK_PORT_H

#include <stdint.h>

#include "gba_registers.h"

namespace zorbly::loader {

void PrepareLinkPort();
void SendWord(uint32_t word);
// n transfers, each word to the next 4 bytes at `words`, stored as two
// 16-bit writes, low half first, so it works on the cartridge bus too. The
// RAM-load hot path.
void ReceiveWords(uint32_t* words, uint32_t count);
inline uint32_t ReceiveWord() {
  uint32_t word;
  ReceiveWords(&word, 1);
  return word;
}
// The same onto the 8-bit backup bus: four byte stores a word.
void ReceiveWordsAsBytes(volatile uint8_t* to, uint32_t count);
// Sends `count` words read from `from`, each read while the one before
// shifts out: two 16-bit reads a word, or with `bytes` four 8-bit reads
// (the backup window). With `sums` adds each word to sums[0] and sums[0]
// after it to sums[1] (BlockSum's A and B). Returns `from` past the words.
uint32_t SendWordsFrom(uint32_t from, uint32_t count, uint32_t bytes, uint32_t* sums);
void SendAcknowledge();

// Streams into the ring of words over external work RAM, with the slave
// armed ahead. The fields are read and written by link_port.S.
struct LinkStream {
  uint32_t received;  // words taken so far
  uint32_t armLimit;  // arming for word i only while i < armLimit
  uint32_t armed;     // a word is on its way
  uint32_t armedAt;   // timer 0 when it was armed
  uint32_t burstUntil;  // timer 0 after which no buffer burst starts first
};
extern LinkStream linkStream;
// Arms for one word (the port idle).
void StreamArm(LinkStream& link);
// Waits for the armed word, arms for the next if received + 1 < armLimit,
// stores the word in ring slot received and counts it. ARM callers only
// (it returns without a state change); Thumb code calls TakeWord.
void StreamTake(LinkStream& link);
// Cartridge words from work RAM in bursts of four, taking the armed word
// first whenever a burst could outlast it (flash_buffer_write.S).
void CopyWordsToCartLinked(volatile uint32_t* to, const uint32_t* from, uint32_t words, LinkStream& link);
// A whole write buffer program of `words` words at `at` on a pair of chips
// side by side, the data copied as by CopyWordsToCartLinked.
void WriteBufferPair(volatile uint16_t* at, const uint32_t* from, uint32_t words, LinkStream& link);
// Every halfword of [offset, offset + bytes) of cartridge space reads
// 0xFFFF (bytes a multiple of 128), with the armed word taken as `take`
// says (flash_blank_check.S).
enum LinkTake : uint32_t { kTakeNone, kTakeArrived, kTakeOnTime };
bool IsBlankRangeLinked(uint32_t offset, uint32_t bytes, LinkStream& link, uint32_t take);
[[gnu::always_inline]] inline bool LinkArrived() { return (REG_SIOCNT & 0x80) == 0; }
// Timer 0 counting system cycles, for streams that fit work between words.
inline void StartLinkClock() {
  REG_TM0CNT_H = 0;
  REG_TM0CNT_L = 0;
  REG_TM0CNT_H = 0x0080;  // on, one tick per system cycle
}
inline void StopLinkClock() { REG_TM0CNT_H = 0; }
inline uint16_t LinkClock() { return REG_TM0CNT_L; }

}  // namespace zorbly::loader

#endif
