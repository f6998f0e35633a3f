// BlockCrc: the CRC-32 of every block of a console address range, one reply
// word per block as soon as the block is done. The host compares these with
// its own CRCs of the image instead of reading the cartridge back, which
// moves 4 bytes per link word; here a byte costs a few cycles.
#include "calls.h"
#include "link_port.h"

namespace zorbly::loader {

// 32-byte bursts from a word-aligned address (block_crc_bursts.S).
uint32_t CrcBursts(uint32_t crc, const uint32_t* words, uint32_t bursts, const uint32_t* table);

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;
constexpr uint32_t kBurstBytes = 32;

// In internal work RAM after the state variables, where a lookup is a
// one-cycle 32-bit read. Nothing initialises that area, so every call
// builds the table afresh (a few thousand cycles).
__attribute__((section(".state.crc_table"))) uint32_t crcTable[256];

void BuildTable() {
  crcTable[0] = 0;
  uint32_t crc = 1;
  for (uint32_t i = 128; i != 0; i >>= 1) {
    crc = (crc & 1) != 0 ? (crc >> 1) ^ kPolynomial : crc >> 1;
    for (uint32_t j = 0; j < 256; j += 2 * i) {
      crcTable[i + j] = crc ^ crcTable[j];
    }
  }
}

uint32_t CrcBytes(uint32_t crc, uint32_t address, uint32_t count) {
  const volatile uint8_t* bytes = reinterpret_cast<const volatile uint8_t*>(address);
  for (uint32_t i = 0; i < count; ++i) {
    crc = crcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  }
  return crc;
}

uint32_t CrcRange(uint32_t address, uint32_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  uint32_t head = (0u - address) & 3u;
  if (head > length) {
    head = length;
  }
  crc = CrcBytes(crc, address, head);
  address += head;
  length -= head;
  const uint32_t bursts = length / kBurstBytes;
  crc = CrcBursts(crc, reinterpret_cast<const uint32_t*>(address), bursts, crcTable);
  address += bursts * kBurstBytes;
  crc = CrcBytes(crc, address, length % kBurstBytes);
  return ~crc;
}

}  // namespace

void BlockCrc(const CallWords& call) {
  BuildTable();
  uint32_t address = call.arg1;
  uint32_t remaining = call.arg2;
  const uint32_t blockSize = call.arg3 != 0 ? call.arg3 : remaining;
  while (remaining != 0) {
    const uint32_t length = remaining < blockSize ? remaining : blockSize;
    SendWord(CrcRange(address, length));
    address += length;
    remaining -= length;
  }
}

}  // namespace zorbly::loader
