#pragma once
// The loader's remote calls as the console tools use them, over the cable's
// command protocol: each call with its data and its answer, long transfers
// cut into pieces the link and its time limits can carry.

#include <cstdint>
#include <span>
#include <vector>

#include "core/cable/cable_channels.h"
#include "core/cable/cable_protocol.h"

namespace zorbly::console {

using cable::CableStatus;

struct CartInfoAnswer {
  std::uint32_t kind = 0;
  std::uint32_t capacity = 0;
  std::uint32_t blockSize = 0;
};

class LoaderCalls {
 public:
  explicit LoaderCalls(cable::CableProtocol& protocol) : protocol_(protocol) {}

  [[nodiscard]] CableStatus LoaderInfo(std::uint32_t& saveType);
  [[nodiscard]] CableStatus CartInfo(CartInfoAnswer& answer);
  [[nodiscard]] CableStatus MapperInfo(bool& present);
  [[nodiscard]] CableStatus FreeSpace(std::uint32_t& bytes);

  // `out.size()` bytes from a console address (a multiple of 4).
  [[nodiscard]] CableStatus ReadMemory(std::uint32_t address, std::span<std::uint8_t> out);
  // Whole words to a console address.
  [[nodiscard]] CableStatus WriteMemory(std::uint32_t address, std::span<const std::uint8_t> words);
  // First address S + k * step (k * step <= range - 16) holding the 16 bytes, or 0.
  [[nodiscard]] CableStatus FindSlot(std::uint32_t start, std::uint32_t range, std::uint16_t step,
                                     std::span<const std::uint8_t, 16> pattern, std::uint32_t& found);
  // The same search for a pattern of 1 to 16 bytes.
  [[nodiscard]] CableStatus FindPattern(std::uint32_t start, std::uint32_t range, std::uint16_t step,
                                        std::span<const std::uint8_t> pattern, std::uint32_t& found);

  // CRC-32 of every `blockSize` bytes of [address, address + length); the
  // last block may be shorter. blockSize must not exceed kMaxCrcBlock, so
  // that no single answer word keeps the link waiting past its time limit.
  static constexpr std::uint32_t kMaxCrcBlock = 0x40000;
  [[nodiscard]] CableStatus BlockCrcs(std::uint32_t address, std::uint32_t length, std::uint32_t blockSize,
                                      std::vector<std::uint32_t>& crcs);

  // The loader's Fletcher-style sums (A in the low word, B in the high) of
  // every `blockSize` bytes of [address, address + length); the last block
  // may be shorter. Address, length and block size are multiples of 4, the
  // block size at most kMaxCrcBlock. About four times faster than BlockCrcs
  // on the console; BlockSum computes the same on the host.
  [[nodiscard]] CableStatus BlockSums(std::uint32_t address, std::uint32_t length, std::uint32_t blockSize,
                                      std::vector<std::uint64_t>& sums);

  // One ReadChecked call: `out.size()` bytes (a multiple of 4) from a
  // console address, each `blockBytes` (a multiple of 4, at most
  // kMaxCheckedBlock) followed on the link by the loader's BlockSum pair of
  // it. The loader sums the words while they shift, so the check costs the
  // link two words a block. The backup window (0x0E000000 + offset) is read
  // as SaveRead reads it, banks included, and with an EEPROM found,
  // 0x0D000000 + offset as EepromRead reads it (whole 8-byte blocks).
  // `badBlocks` gets the index of each block whose bytes do not match their
  // sums: read those again. One call for the whole length keeps the link
  // busy; the pieces a caller chooses only set how often it can report
  // progress or stop.
  static constexpr std::uint32_t kMaxCheckedBlock = 0x20000;
  [[nodiscard]] CableStatus ReadChecked(std::uint32_t address, std::span<std::uint8_t> out, std::uint32_t blockBytes,
                                        std::vector<std::uint32_t>& badBlocks);

  // Erases and programs `data` at a cartridge offset (from 0x08000000).
  [[nodiscard]] CableStatus FlashWrite(std::uint32_t offset, std::span<const std::uint8_t> data);

  // Backup memory.
  [[nodiscard]] CableStatus SaveRead(std::uint32_t offset, std::span<std::uint8_t> out);
  [[nodiscard]] CableStatus SaveWrite(std::uint32_t offset, std::span<const std::uint8_t> data);
  // Erase-and-program sectors of a flash backup, in calls of `pieceBytes`
  // (whole sectors; 0: one sector a call). The loader erases a call's first
  // sector while its data comes in, so a piece as large as the chip's erase
  // block keeps the link inside the erase time.
  [[nodiscard]] CableStatus SaveFlashWrite(std::uint32_t offset, std::span<const std::uint8_t> data,
                                           std::uint32_t sectorBytes, std::uint32_t pieceBytes = 0);
  [[nodiscard]] CableStatus EepromRead(std::span<std::uint8_t> out);
  [[nodiscard]] CableStatus EepromWrite(std::uint32_t offset, std::span<const std::uint8_t> data);

  cable::CableProtocol& protocol() { return protocol_; }

  // Words the loader sent that were not its acknowledgement.
  std::uint32_t badAcknowledgements() const { return badAcknowledgements_; }

 private:
  CableStatus SendData(std::span<const std::uint8_t> data);
  CableStatus ReadAcknowledge();

  cable::CableProtocol& protocol_;
  std::uint32_t badAcknowledgements_ = 0;
};

// BlockSum's two sums over the words of `bytes` (a multiple of 4 long)
// followed by `erasedBytes` of 0xFF, as the loader computes them.
std::uint64_t BlockSum(std::span<const std::uint8_t> bytes, std::uint32_t erasedBytes = 0);

}  // namespace zorbly::console
