#pragma once
// The recovery journal of a cartridge write that keeps other bytes: the
// bytes in front of and behind an image in its erase blocks (the loader,
// other images) live only in the host's memory from the first erase until
// the write is done. Before that erase they go to a file in the user's state
// folder, flushed to the disk, and the file is removed only once the write
// is confirmed. A later download of the same image, or `cart recover`,
// finishes the write from it.
//
// The file: a first line naming it, a version word, the cartridge's
// identity (kind, capacity, erase block, the 16 header bytes at 0x080000A0
// before the write), the write (one stream from `writeAddress`: the kept
// bytes in front, the image, the kept bytes behind), the image's first 192
// bytes, the image file's path, size and CRC-32, the kept bytes, and a
// CRC-32 of all that. Little-endian.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/console/checked_read.h"
#include "core/io/state_folder.h"

namespace zorbly::console {

inline constexpr std::uint32_t kHeaderTitleAddress = 0x080000A0;
inline constexpr std::size_t kJournalImageHeaderBytes = 192;

// What tells one cartridge from another.
struct CartridgeIdentity {
  std::uint32_t kind = 0;
  std::uint32_t capacity = 0;
  std::uint32_t blockSize = 0;
  std::array<std::uint8_t, 16> header{};  // at 0x080000A0
};

struct RecoveryJournal {
  CartridgeIdentity cartridge;  // before the write
  std::uint32_t writeAddress = 0;  // console address of the stream's first byte
  std::uint32_t imageAddress = 0;  // where the image starts
  std::uint32_t imageBytes = 0;    // of the image on the cartridge
  std::vector<std::uint8_t> head;  // kept: [writeAddress, imageAddress)
  std::vector<std::uint8_t> tail;  // kept: from the image's end
  std::vector<std::uint8_t> imageHeader;  // the image's first bytes, up to 192
  std::string imagePath;
  std::uint64_t imageFileBytes = 0;
  std::uint32_t imageCrc = 0;  // CRC-32 of the imageBytes written

  std::uint32_t imageEnd() const { return imageAddress + imageBytes; }
  std::uint32_t writeEnd() const { return imageEnd() + static_cast<std::uint32_t>(tail.size()); }
  std::uint64_t keptBytes() const { return head.size() + tail.size(); }
};

std::vector<std::uint8_t> EncodeJournal(const RecoveryJournal& journal);
// nullopt when the bytes are not a whole, undamaged journal.
std::optional<RecoveryJournal> DecodeJournal(std::span<const std::uint8_t> bytes);

// Whether the journal belongs to the cartridge in the slot: the same kind,
// capacity and erase block, and the header bytes as they were, or, where
// the write covers them, as the write leaves them at any point.
bool JournalIsFor(const RecoveryJournal& journal, const CartridgeIdentity& now);

// The file name a journal is kept under.
std::string JournalName(const RecoveryJournal& journal);

struct FoundJournal {
  std::string name;
  RecoveryJournal journal;
};

struct JournalSearch {
  std::optional<FoundJournal> match;  // the journal of this cartridge
  std::vector<std::string> damaged;   // journal files that could not be read whole
  std::size_t others = 0;             // journals of other cartridges, left alone
};

// The journal kept for the cartridge with this identity, if any.
JournalSearch FindJournalFor(StateFolder& folder, const CartridgeIdentity& now);

// The same for the cartridge behind the loader: reads the header at
// 0x080000A0 checked. Every console command that changes a cartridge asks
// this first, and finishes or refuses when there is a match.
JournalSearch FindJournalForCartridge(LoaderCalls& calls, StateFolder& folder, std::uint32_t kind,
                                      std::uint32_t capacity, std::uint32_t blockSize, CheckedReadOutcome& read);

// "A write of image.gba to this cartridge was interrupted; the recovery
// journal /path keeps the 32 KB of other images around it."
std::string DescribeJournal(const FoundJournal& found, const StateFolder& folder);

}  // namespace zorbly::console
