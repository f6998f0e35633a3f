#pragma once
// Reads from the console that are never silently wrong: every block read
// over the link is compared with the CRC-32 the loader computes of the same
// bytes on the console, and read again, with the reply stream first brought
// back in step, while the two differ. A read that never agrees is a
// failure, never a result. Used for everything whose bytes decide something
// or end up in a file: the header and slot checks and kept bytes of a
// download, the cartridge dump, and every read of the save.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/console/loader_calls.h"

namespace zorbly::console {

inline constexpr std::uint32_t kCheckedReadBlock = 0x8000;
// Reads in all, for one block, before it is taken for unreadable.
inline constexpr int kCheckedReadAttempts = 4;

struct CheckedReadOutcome {
  CableStatus link = CableStatus::kOk;  // a transfer failed
  bool agreed = false;                  // every block matched its CRC: the bytes are the console's
  std::uint32_t blocksReadAgain = 0;
  // The block that never agreed: its console address for CheckedRead, its
  // offset in the source for ReadChecked.
  std::uint32_t badAt = 0;
  bool ok() const { return link == CableStatus::kOk && agreed; }
};

// Something the loader reads for the host: either read and then checked
// where the loader holds those bytes, or read by a call that sends each
// block's sums after its words.
struct CheckedSource {
  // Reads `out.size()` bytes from `offset` into the source.
  std::function<CableStatus(std::uint32_t offset, std::span<std::uint8_t> out)> read;
  // Console address of the bytes of the read that began at `offset`.
  std::function<std::uint32_t(std::uint32_t offset)> heldAt;
  // When set, used instead of the two above: reads and checks blocks of
  // `block` bytes, naming the index of each block that did not match.
  std::function<CableStatus(std::uint32_t offset, std::span<std::uint8_t> out, std::uint32_t block,
                            std::vector<std::uint32_t>& bad)>
      readChecked;
};

// Memory the loader reads in place (cartridge space): the check reads it again there.
CheckedSource MemorySource(LoaderCalls& calls, std::uint32_t address);
// What LoaderCalls::ReadChecked reads from `base` + offset: the backup
// window (0x0E000000) banks included, or an EEPROM (0x0D000000).
CheckedSource LoaderCheckedSource(LoaderCalls& calls, std::uint32_t base);

// Reads [offset, offset + out.size()) of `source` into `out` and checks it
// in blocks of `checkBlock` bytes (at most LoaderCalls::kMaxCrcBlock); a
// block whose CRC differs is read again on its own until they agree.
CheckedReadOutcome ReadChecked(LoaderCalls& calls, const CheckedSource& source, std::uint32_t offset,
                               std::span<std::uint8_t> out, std::uint32_t checkBlock);

// `out.size()` bytes from any console address (any length; whole words
// travel).
CheckedReadOutcome CheckedRead(LoaderCalls& calls, std::uint32_t address, std::span<std::uint8_t> out);

// "The cable stopped answering (...)." or "The console's bytes at 0x... read
// differently every time (4 tries)." for a failed CheckedRead.
std::string DescribeCheckedRead(const CheckedReadOutcome& outcome);

}  // namespace zorbly::console
