// Words both ends of the console link agree on: the remote-call function
// codes, the session marker (also the loader's acknowledgement word) and the
// host's sync marker. Included by the freestanding loader and by the host,
// so it uses nothing beyond <stdint.h>.
#ifndef ZORBLY_REMOTE_PROTOCOL_H
#define ZORBLY_REMOTE_PROTOCOL_H

#include <stdint.h>

namespace zorbly::protocol {

// Held in cable variable 1 while a loader session runs; the loader also
// sends it as the acknowledgement of erases and backup writes.
inline constexpr uint32_t kSessionMarker = 0x5A0B1E55u;
// Written to cable variable 2 and read back to realign the reply stream.
inline constexpr uint32_t kSyncMarker = 0x53C4A9E1u;
// What the loader primes the link data register with: the master's very
// first transfer returns it.
inline constexpr uint32_t kLinkIdleWord = 0x5555AAAAu;

enum FunctionCode : uint32_t {
  kCartInfo = 0xFFFF0001u,
  kRamLoad = 0xFFFF0002u,
  kEraseBlock = 0xFFFF0003u,
  kFlashProgram = 0xFFFF0004u,
  kFlashWrite = 0xFFFF0005u,
  kReadMemory = 0xFFFF0006u,
  kWriteMemory = 0xFFFF0007u,
  kFindSlot = 0xFFFF0008u,
  kFlashEnd = 0xFFFF0009u,
  kSaveBankRead = 0xFFFF000Au,
  kSaveBankWrite = 0xFFFF000Bu,
  kLoaderInfo = 0xFFFF000Cu,
  kSaveRead = 0xFFFF000Du,
  kEepromRead = 0xFFFF000Eu,
  kEepromWrite = 0xFFFF000Fu,
  kSaveWrite = 0xFFFF0010u,
  kSaveFlashWrite = 0xFFFF0011u,
  kFreeSpace = 0xFFFF0020u,
  kMapperInfo = 0xFFFF0021u,
  // Zorbly's own: CRC-32 (reflected 0xEDB88320, as the host computes it) of
  // every block of a console address range. Arg 1 address, arg 2 length in
  // bytes, arg 3 block size (0: the whole range is one block); sends one word
  // per block, the last block may be shorter. Lets the host check what a
  // cartridge holds without reading it back over the link.
  kBlockCrc = 0xFFFF0030u,
  // Zorbly's own: a Fletcher-style pair of sums of every block, at about the
  // cartridge bus's speed. Arg 1 address, arg 2 length in bytes, arg 3 block
  // size (0: one block), all multiples of 4; sends two words per block: A,
  // the sum of the block's 32-bit words, then B, the sum of A after each
  // word, both modulo 2^32.
  kBlockSum = 0xFFFF0031u,
  // Zorbly's own: a read that checks itself at no cost in link time. Arg 1
  // a console address, arg 2 a length in bytes, arg 3 a block size (0: the
  // whole length is one block), both multiples of 4. Sends the words, and
  // after each block its two BlockSum words (A, B), computed while the
  // words shift out. Console memory is read as ReadMemory reads it; the
  // backup window (0x0E000000 + offset) as SaveRead reads it, banks
  // included; with a serial EEPROM found, 0x0D000000 + offset reads its
  // 8-byte blocks from offset / 8 on, as EepromRead does.
  kReadChecked = 0xFFFF0032u,
};

// Cartridge kinds reported by CartInfo.
enum CartKind : uint32_t {
  kCartNone = 0,
  kCartRom = 1,
  kCartIntelSingle = 2,       // 0x0089 with 0x0016/0x0017/0x0018, one 16-bit chip
  kCartIntelPair = 3,         // chip pair, 0x0016..0x0018 or 0x8801..0x8803
  kCartSharp = 4,             // 0x00B0 / 0x00E2
  kCartCommandSet1M = 5,      // 0x0004 / 0x22DA
  kCartCommandSet2M = 6,      // 0x0004 / 0x22C4
  kCartIntelBottomSingle = 7, // 0x0089 / 0x8897 single chip
  kCartIntelParamPair = 8,    // pairs 0x8896/97, 0x88C4/C5, 0x88CC/CD
  kCartPagePair = 9,          // 0x001C / 0x0020 pairs
};

// Backup-memory types reported by LoaderInfo.
enum SaveType : uint16_t {
  kSaveNone = 0,
  kSaveSram32K = 1,
  kSaveSramBanked = 2,
  kSaveFlash64K = 3,
  kSaveEeprom512 = 4,
  kSaveEeprom8K = 5,
  kSaveFlash128K = 6,
  kSaveCartFlash = 7,
};

}  // namespace zorbly::protocol

#endif
