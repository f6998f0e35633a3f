/*
 * Wraps the loader's remote calls over a cable::CableProtocol in typed methods. Each call sends a
 * command with up to three words, then moves its data and answers with BulkWrite and BulkRead in
 * the order the call expects. Long reads and writes are cut into pieces, and each save or EEPROM
 * write piece waits for an acknowledgement word before the next. BlockSum is the host's copy of
 * the loader's word sums, used by ReadChecked and the flash check.
 */
#include "core/console/loader_calls.h"

#include <algorithm>
#include <array>

#include "core/cable/cable_packet.h"
#include "remote_protocol.h"

namespace zorbly::console {
namespace {

using cable::GetLittleEndian32;
using cable::PutLittleEndian32;

// Pieces of long transfers: well inside the 16-bit word count, and short
// enough that a slow chip behind the loader answers within the time limits.
constexpr std::uint32_t kReadPieceBytes = 0x20000;
// Piece size for every data stream SendData sends, and for save writes.
constexpr std::uint32_t kDataPieceBytes = 0x8000;
// CRC answers are read up to four words per BulkRead.
constexpr std::uint32_t kCrcWordsPerRead = 4;
// EEPROM writes answer only when the chip is done: a handful of blocks per call.
constexpr std::uint32_t kEepromPieceBytes = 0x80;
// A flash-backup call's data fills the loader's buffer in work RAM (256 KB).
constexpr std::uint32_t kSaveFlashPieceLimit = 0x40000;

}  // namespace

// The answer starts zeroed and is decoded whatever the status, so callers must look at the status
// before the value.
CableStatus LoaderCalls::LoaderInfo(std::uint32_t& saveType) {
  std::array<std::uint8_t, 4> answer{};
  CableStatus s = protocol_.RemoteCall(protocol::kLoaderInfo, 0, 0, 0, answer);
  saveType = GetLittleEndian32(answer.data());
  return s;
}

// Three little-endian words: kind, capacity, erase-block size.
CableStatus LoaderCalls::CartInfo(CartInfoAnswer& info) {
  std::array<std::uint8_t, 12> answer{};
  CableStatus s = protocol_.RemoteCall(protocol::kCartInfo, 0, 0, 0, answer);
  info.kind = GetLittleEndian32(answer.data());
  info.capacity = GetLittleEndian32(answer.data() + 4);
  info.blockSize = GetLittleEndian32(answer.data() + 8);
  return s;
}

CableStatus LoaderCalls::MapperInfo(bool& present) {
  std::array<std::uint8_t, 4> answer{};
  CableStatus s = protocol_.RemoteCall(protocol::kMapperInfo, 0, 0, 0, answer);
  present = GetLittleEndian32(answer.data()) != 0;
  return s;
}

CableStatus LoaderCalls::FreeSpace(std::uint32_t& bytes) {
  std::array<std::uint8_t, 4> answer{};
  CableStatus s = protocol_.RemoteCall(protocol::kFreeSpace, 0, 0, 0, answer);
  bytes = GetLittleEndian32(answer.data());
  return s;
}

// Reads in 128 KB pieces. A piece that is not whole words fails, but only after the pieces before
// it were read: 0x30002 bytes reads 0x20000, then fails on 0x10002.
CableStatus LoaderCalls::ReadMemory(std::uint32_t address, std::span<std::uint8_t> out) {
  for (std::size_t done = 0; done < out.size();) {
    const std::size_t piece = std::min<std::size_t>(kReadPieceBytes, out.size() - done);
    if (piece % 4 != 0) return CableStatus::kFailed;
    CableStatus s = protocol_.RemoteCall(protocol::kReadMemory, address + static_cast<std::uint32_t>(done),
                                         static_cast<std::uint32_t>(piece), 0, out.subspan(done, piece));
    if (s != CableStatus::kOk) return s;
    done += piece;
  }
  return CableStatus::kOk;
}

CableStatus LoaderCalls::WriteMemory(std::uint32_t address, std::span<const std::uint8_t> words) {
  if (words.size() % 4 != 0) return CableStatus::kFailed;
  // The call announces the length; the words follow as a data stream.
  CableStatus s =
      protocol_.RemoteCall(protocol::kWriteMemory, address, static_cast<std::uint32_t>(words.size()), 0);
  return s == CableStatus::kOk ? SendData(words) : s;
}

CableStatus LoaderCalls::FindSlot(std::uint32_t start, std::uint32_t range, std::uint16_t step,
                                  std::span<const std::uint8_t, 16> pattern, std::uint32_t& found) {
  found = 0;
  // The fourth word packs the step into its upper 16 bits and the pattern length, 16, into the
  // lower.
  CableStatus s = protocol_.RemoteCall(protocol::kFindSlot, start, range, std::uint32_t{step} << 16 | 16);
  if (s == CableStatus::kOk) s = protocol_.BulkWrite(pattern);
  std::array<std::uint8_t, 4> answer{};
  if (s == CableStatus::kOk) s = protocol_.BulkRead(answer);
  found = GetLittleEndian32(answer.data());
  return s;
}

CableStatus LoaderCalls::FindPattern(std::uint32_t start, std::uint32_t range, std::uint16_t step,
                                     std::span<const std::uint8_t> pattern, std::uint32_t& found) {
  found = 0;
  // Only 1 to 16 bytes and a nonzero step are sent.
  if (pattern.empty() || pattern.size() > 16 || step == 0) return CableStatus::kFailed;
  // The pattern travels as whole words; the loader compares only its length.
  std::array<std::uint8_t, 16> words{};
  std::copy(pattern.begin(), pattern.end(), words.begin());
  const std::uint32_t length = static_cast<std::uint32_t>(pattern.size());
  CableStatus s = protocol_.RemoteCall(protocol::kFindSlot, start, range, std::uint32_t{step} << 16 | length);
  // The pattern is sent zero-padded to whole words: 5 bytes go as 8.
  if (s == CableStatus::kOk) s = protocol_.BulkWrite(std::span(words).first((length + 3) / 4 * 4));
  std::array<std::uint8_t, 4> answer{};
  if (s == CableStatus::kOk) s = protocol_.BulkRead(answer);
  found = GetLittleEndian32(answer.data());
  return s;
}

CableStatus LoaderCalls::BlockCrcs(std::uint32_t address, std::uint32_t length, std::uint32_t blockSize,
                                   std::vector<std::uint32_t>& crcs) {
  crcs.clear();
  if (blockSize == 0 || blockSize > kMaxCrcBlock) return CableStatus::kFailed;
  if (length == 0) return CableStatus::kOk;
  // One CRC per block, the last block possibly short: 0x30000 bytes in 0x20000 blocks gives 2.
  const std::uint32_t count = length / blockSize + (length % blockSize != 0 ? 1 : 0);
  CableStatus s = protocol_.RemoteCall(protocol::kBlockCrc, address, length, blockSize);
  std::array<std::uint8_t, kCrcWordsPerRead * 4> answer{};
  // On a failed read, `crcs` keeps the values read before it.
  while (s == CableStatus::kOk && crcs.size() < count) {
    const std::size_t words = std::min<std::size_t>(kCrcWordsPerRead, count - crcs.size());
    s = protocol_.BulkRead(std::span(answer).first(words * 4));
    for (std::size_t i = 0; s == CableStatus::kOk && i < words; ++i) {
      crcs.push_back(GetLittleEndian32(answer.data() + 4 * i));
    }
  }
  return s;
}

CableStatus LoaderCalls::BlockSums(std::uint32_t address, std::uint32_t length, std::uint32_t blockSize,
                                   std::vector<std::uint64_t>& sums) {
  sums.clear();
  // Sums work on whole words only, so address, length and block size must all be multiples of 4.
  if (blockSize == 0 || blockSize > kMaxCrcBlock || ((address | length | blockSize) & 3) != 0) {
    return CableStatus::kFailed;
  }
  if (length == 0) return CableStatus::kOk;
  const std::uint32_t count = length / blockSize + (length % blockSize != 0 ? 1 : 0);
  CableStatus s = protocol_.RemoteCall(protocol::kBlockSum, address, length, blockSize);
  std::array<std::uint8_t, 8> answer{};
  while (s == CableStatus::kOk && sums.size() < count) {
    s = protocol_.BulkRead(answer);
    if (s == CableStatus::kOk) {
      // Each answer is 8 bytes, the first sum in the low word and the second in the high.
      sums.push_back(GetLittleEndian32(answer.data()) |
                     std::uint64_t{GetLittleEndian32(answer.data() + 4)} << 32);
    }
  }
  return s;
}

// After one call, each block's bytes arrive followed by its 8-byte sum; the host sums the block
// itself and records the index of any that differ. 0x9000 bytes in 0x8000 blocks gives blocks 0
// and 1, the second 0x1000 bytes.
CableStatus LoaderCalls::ReadChecked(std::uint32_t address, std::span<std::uint8_t> out, std::uint32_t blockBytes,
                                     std::vector<std::uint32_t>& badBlocks) {
  badBlocks.clear();
  if (blockBytes == 0 || blockBytes > kMaxCheckedBlock || ((out.size() | blockBytes) & 3) != 0) {
    return CableStatus::kFailed;
  }
  if (out.empty()) return CableStatus::kOk;
  CableStatus s = protocol_.RemoteCall(protocol::kReadChecked, address, static_cast<std::uint32_t>(out.size()),
                                       blockBytes);
  std::array<std::uint8_t, 8> sums{};
  for (std::size_t at = 0; s == CableStatus::kOk && at < out.size(); at += blockBytes) {
    std::span<std::uint8_t> block = out.subspan(at, std::min<std::size_t>(blockBytes, out.size() - at));
    s = protocol_.BulkRead(block);
    if (s == CableStatus::kOk) s = protocol_.BulkRead(sums);
    if (s == CableStatus::kOk && BlockSum(block) != (GetLittleEndian32(sums.data()) |
                                                      std::uint64_t{GetLittleEndian32(sums.data() + 4)} << 32)) {
      badBlocks.push_back(static_cast<std::uint32_t>(at / blockBytes));
    }
  }
  return s;
}

// Two 32-bit running sums that wrap: `a` adds each little-endian word, and `b` adds `a` after each
// word. Words 1 and 2 give a = 3, b = 1 + 3 = 4. Trailing bytes short of a word are left out.
// `erasedBytes` count as 0xFFFFFFFF words, so an erased stretch needs no buffer.
std::uint64_t BlockSum(std::span<const std::uint8_t> bytes, std::uint32_t erasedBytes) {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    a += GetLittleEndian32(bytes.data() + i);
    b += a;
  }
  for (std::uint32_t i = 0; i + 4 <= erasedBytes; i += 4) {
    a += 0xFFFFFFFFu;
    b += a;
  }
  return a | std::uint64_t{b} << 32;
}

CableStatus LoaderCalls::FlashWrite(std::uint32_t offset, std::span<const std::uint8_t> data) {
  // The offset is from the start of cartridge space; the data follows as a stream.
  CableStatus s =
      protocol_.RemoteCall(protocol::kFlashWrite, offset, static_cast<std::uint32_t>(data.size()), 0);
  return s == CableStatus::kOk ? SendData(data) : s;
}

// Whole words: a tail of 1 to 3 bytes travels padded with 0xFF, which
// programs nothing.
CableStatus LoaderCalls::SendData(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, kDataPieceBytes> piece;
  for (std::size_t done = 0; done < data.size();) {
    const std::size_t bytes = std::min<std::size_t>(kDataPieceBytes, data.size() - done);
    // Rounds up to whole words: 5 bytes travel as 8. Only the last piece can be short, so only it
    // is padded.
    const std::size_t padded = (bytes + 3) & ~std::size_t{3};
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(done), bytes, piece.begin());
    std::fill(piece.begin() + static_cast<std::ptrdiff_t>(bytes), piece.begin() + static_cast<std::ptrdiff_t>(padded),
              std::uint8_t{0xFF});
    if (CableStatus s = protocol_.BulkWrite(std::span(piece).first(padded)); s != CableStatus::kOk) return s;
    // Advances by the real bytes, not the padded count.
    done += bytes;
  }
  return CableStatus::kOk;
}

CableStatus LoaderCalls::ReadAcknowledge() {
  std::array<std::uint8_t, 4> answer{};
  CableStatus s = protocol_.BulkRead(answer);
  // A wrong marker is counted, not failed: the status reports only the transfer.
  if (s == CableStatus::kOk && GetLittleEndian32(answer.data()) != protocol::kSessionMarker) ++badAcknowledgements_;
  return s;
}

CableStatus LoaderCalls::SaveRead(std::uint32_t offset, std::span<std::uint8_t> out) {
  // Reads in pieces of the same size, and with the same whole-word rule, as ReadMemory, at save
  // offsets.
  for (std::size_t done = 0; done < out.size();) {
    const std::size_t piece = std::min<std::size_t>(kReadPieceBytes, out.size() - done);
    if (piece % 4 != 0) return CableStatus::kFailed;
    CableStatus s = protocol_.RemoteCall(protocol::kSaveRead, offset + static_cast<std::uint32_t>(done),
                                         static_cast<std::uint32_t>(piece), 0, out.subspan(done, piece));
    if (s != CableStatus::kOk) return s;
    done += piece;
  }
  return CableStatus::kOk;
}

CableStatus LoaderCalls::SaveWrite(std::uint32_t offset, std::span<const std::uint8_t> data) {
  for (std::size_t done = 0; done < data.size();) {
    const std::size_t piece = std::min<std::size_t>(kDataPieceBytes, data.size() - done);
    CableStatus s = protocol_.RemoteCall(protocol::kSaveWrite, offset + static_cast<std::uint32_t>(done),
                                         static_cast<std::uint32_t>(piece), 0);
    if (s == CableStatus::kOk) s = SendData(data.subspan(done, piece));
    // Each piece's acknowledgement is read before the next call, so the loader is done with one
    // piece before the next arrives.
    if (s == CableStatus::kOk) s = ReadAcknowledge();
    if (s != CableStatus::kOk) return s;
    done += piece;
  }
  return CableStatus::kOk;
}

// In order: the cartridge-flash area erases a 64 KB block with its first
// sector and only programs the seven after it.
CableStatus LoaderCalls::SaveFlashWrite(std::uint32_t offset, std::span<const std::uint8_t> data,
                                        std::uint32_t sectorBytes, std::uint32_t pieceBytes) {
  // Without a piece size, each call writes one sector.
  if (pieceBytes == 0) pieceBytes = sectorBytes;
  // The offset must start a sector, a piece must be whole sectors and at most 256 KB; the last
  // piece may be shorter.
  if (sectorBytes == 0 || offset % sectorBytes != 0 || pieceBytes % sectorBytes != 0 ||
      pieceBytes > kSaveFlashPieceLimit) {
    return CableStatus::kFailed;
  }
  for (std::size_t done = 0; done < data.size();) {
    const std::size_t piece = std::min<std::size_t>(pieceBytes, data.size() - done);
    CableStatus s = protocol_.RemoteCall(protocol::kSaveFlashWrite, offset + static_cast<std::uint32_t>(done),
                                         static_cast<std::uint32_t>(piece), 0);
    if (s == CableStatus::kOk) s = SendData(data.subspan(done, piece));
    if (s == CableStatus::kOk) s = ReadAcknowledge();
    if (s != CableStatus::kOk) return s;
    done += piece;
  }
  return CableStatus::kOk;
}

CableStatus LoaderCalls::EepromRead(std::span<std::uint8_t> out) {
  // One call, in whole 8-byte EEPROM blocks.
  if (out.size() % 8 != 0) return CableStatus::kFailed;
  return protocol_.RemoteCall(protocol::kEepromRead, 0, static_cast<std::uint32_t>(out.size()), 0, out);
}

CableStatus LoaderCalls::EepromWrite(std::uint32_t offset, std::span<const std::uint8_t> data) {
  // Offset and size go in 8-byte blocks; 128-byte pieces each wait for their acknowledgement.
  if (offset % 8 != 0 || data.size() % 8 != 0) return CableStatus::kFailed;
  for (std::size_t done = 0; done < data.size();) {
    const std::size_t piece = std::min<std::size_t>(kEepromPieceBytes, data.size() - done);
    CableStatus s = protocol_.RemoteCall(protocol::kEepromWrite, offset + static_cast<std::uint32_t>(done),
                                         static_cast<std::uint32_t>(piece), 0);
    if (s == CableStatus::kOk) s = SendData(data.subspan(done, piece));
    if (s == CableStatus::kOk) s = ReadAcknowledge();
    if (s != CableStatus::kOk) return s;
    done += piece;
  }
  return CableStatus::kOk;
}

}  // namespace zorbly::console
