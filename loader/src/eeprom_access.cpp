// Serial EEPROM: requests and answers are bit streams, one bit per 16-bit
// unit, moved by DMA channel 3 because the part wants back-to-back accesses.
#include "backup_memory.h"
#include "calls.h"
#include "data_buffer.h"
#include "link_port.h"
#include "loader_state.h"
#include "remote_protocol.h"

namespace zorbly::loader {
namespace {

constexpr uint32_t kDmaEnable = 0x80000000u;  // 16-bit units, both addresses counting up
constexpr uint32_t kAnswerUnits = 68;          // 4 ignored bits, then 64 data bits
constexpr uint32_t kReadyPolls = 0x3FFFF;

void MoveUnits(const volatile void* source, volatile void* destination, uint32_t units) {
  asm volatile("" ::: "memory");  // the stream must be in RAM before the DMA reads it
  REG_DMA3SAD = reinterpret_cast<uint32_t>(source);
  REG_DMA3DAD = reinterpret_cast<uint32_t>(destination);
  REG_DMA3CNT = kDmaEnable | units;
  while (REG_DMA3CNT & kDmaEnable) {
  }
  asm volatile("" ::: "memory");
}

// Appends the low `count` bits of value, most significant first.
uint16_t* PutBits(uint16_t* unit, uint32_t value, uint32_t count) {
  while (count != 0) {
    --count;
    *unit++ = static_cast<uint16_t>((value >> count) & 1u);
  }
  return unit;
}

volatile uint16_t* EepromPort() { return &GBA_REG16(GBA_EEPROM); }

}  // namespace

uint32_t EepromAddressBits() { return state.saveType == protocol::kSaveEeprom512 ? 6 : 14; }

void EepromReadBlock(uint32_t block, uint8_t* bytes, uint32_t addressBits) {
  uint16_t units[kAnswerUnits];
  uint16_t* end = PutBits(units, 0b11, 2);
  end = PutBits(end, block, addressBits);
  *end++ = 0;
  MoveUnits(units, EepromPort(), static_cast<uint32_t>(end - units));
  MoveUnits(EepromPort(), units, kAnswerUnits);
  // The block is a little-endian 64-bit value sent most significant bit first.
  const uint16_t* bit = units + 4;
  for (int i = 7; i >= 0; --i) {
    uint32_t value = 0;
    for (int k = 0; k < 8; ++k) {
      value = (value << 1) | (*bit++ & 1u);
    }
    bytes[i] = static_cast<uint8_t>(value);
  }
}

void EepromWriteBlock(uint32_t block, const uint8_t* bytes, uint32_t addressBits) {
  uint16_t units[2 + 14 + 64 + 1];
  uint16_t* end = PutBits(units, 0b10, 2);
  end = PutBits(end, block, addressBits);
  for (int i = 7; i >= 0; --i) {
    end = PutBits(end, bytes[i], 8);
  }
  *end++ = 1;
  MoveUnits(units, EepromPort(), static_cast<uint32_t>(end - units));
  // Bit 0 reads 0 while the part writes; a part that never finishes is left alone.
  for (uint32_t polls = kReadyPolls; (*EepromPort() & 1u) == 0 && polls != 0; --polls) {
  }
}

void SendEeprom(uint32_t offset, uint32_t length, uint32_t* sums) {
  const uint32_t bits = EepromAddressBits();
  uint32_t block = offset / 8;
  uint32_t words = WordCount(length);
  for (uint32_t n = length / 8; n != 0; --n, ++block, words -= 2) {
    uint32_t bytes[2];
    EepromReadBlock(block, reinterpret_cast<uint8_t*>(bytes), bits);
    SendWordsFrom(reinterpret_cast<uint32_t>(bytes), 2, 0, sums);
  }
  // A length short of a whole block: the words past the blocks read as 0.
  const uint32_t zero = 0;
  for (; words != 0; --words) {
    SendWordsFrom(reinterpret_cast<uint32_t>(&zero), 1, 0, sums);
  }
}

void EepromRead(const CallWords& call) { SendEeprom(0, call.arg2, nullptr); }

void EepromWrite(const CallWords& call) {
  const uint8_t* buffer = DataBuffer();
  const uint32_t bits = EepromAddressBits();
  for (uint32_t block = 0; block < call.arg2 / 8; ++block) {
    EepromWriteBlock(static_cast<uint16_t>(call.arg1 / 8 + block), buffer + 8 * block, bits);
  }
  SendAcknowledge();
}

}  // namespace zorbly::loader
