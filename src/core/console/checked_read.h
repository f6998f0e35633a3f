#pragma once
// Reads from the console that are never silently wrong: every block read
// over the link is compared with the CRC-32 the loader computes of the same
// bytes on the console, and read again when the two differ. Used by the
// cartridge dump and by every read of the save (backup, verify, the copy
// kept before a restore or an erase, the read-back after a write).

#include <cstdint>
#include <functional>
#include <span>

#include "core/console/loader_calls.h"

namespace zorbly::console {

// Something the loader reads for the host, and where it holds those bytes
// right after the read, for its check.
struct CheckedSource {
  // Reads `out.size()` bytes from `offset` into the source.
  std::function<CableStatus(std::uint32_t offset, std::span<std::uint8_t> out)> read;
  // Console address of the bytes of the read that began at `offset`.
  std::function<std::uint32_t(std::uint32_t offset)> heldAt;
};

// Memory the loader reads in place (cartridge space): the check reads it again there.
CheckedSource MemorySource(LoaderCalls& calls, std::uint32_t address);

struct CheckedRead {
  CableStatus status = CableStatus::kOk;  // a transfer failed
  bool agreed = true;                     // false: a block never matched the loader's check
  std::uint32_t badOffset = 0;            // that block's offset in the source
  std::uint32_t blocksReadAgain = 0;
  bool ok() const { return status == CableStatus::kOk && agreed; }
};

// Reads in all, for one block, before it is taken for unreadable.
inline constexpr int kCheckedReadAttempts = 4;

// Reads [offset, offset + out.size()) of `source` into `out` and checks it
// in blocks of `checkBlock` bytes (at most LoaderCalls::kMaxCrcBlock); a
// block whose CRC differs is read again on its own until they agree.
CheckedRead ReadChecked(LoaderCalls& calls, const CheckedSource& source, std::uint32_t offset,
                        std::span<std::uint8_t> out, std::uint32_t checkBlock);

}  // namespace zorbly::console
