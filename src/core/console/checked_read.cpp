#include "core/console/checked_read.h"

#include <algorithm>
#include <vector>

#include "core/common/crc32.h"

namespace zorbly::console {

CheckedSource MemorySource(LoaderCalls& calls, std::uint32_t address) {
  return {[&calls, address](std::uint32_t offset, std::span<std::uint8_t> out) {
            return calls.ReadMemory(address + offset, out);
          },
          [address](std::uint32_t offset) { return address + offset; }};
}

CheckedRead ReadChecked(LoaderCalls& calls, const CheckedSource& source, std::uint32_t offset,
                        std::span<std::uint8_t> out, std::uint32_t checkBlock) {
  CheckedRead result;
  if (out.empty()) return result;
  const std::uint32_t length = static_cast<std::uint32_t>(out.size());
  if (checkBlock == 0 || checkBlock > LoaderCalls::kMaxCrcBlock) {
    result.status = CableStatus::kFailed;
    return result;
  }
  // The bytes first: a backup-memory read fills the buffer the check reads.
  result.status = source.read(offset, out);
  std::vector<std::uint32_t> crcs;
  if (result.status == CableStatus::kOk) result.status = calls.BlockCrcs(source.heldAt(offset), length, checkBlock, crcs);
  if (result.status != CableStatus::kOk) return result;
  for (std::uint32_t at = 0, b = 0; at < length; at += checkBlock, ++b) {
    std::span<std::uint8_t> block = out.subspan(at, std::min(checkBlock, length - at));
    if (b < crcs.size() && crcs[b] == Crc32(block)) continue;
    ++result.blocksReadAgain;
    bool good = false;
    for (int attempt = 1; attempt < kCheckedReadAttempts && !good; ++attempt) {
      std::vector<std::uint32_t> again;
      result.status = source.read(offset + at, block);
      if (result.status == CableStatus::kOk) {
        result.status = calls.BlockCrcs(source.heldAt(offset + at), static_cast<std::uint32_t>(block.size()),
                                        static_cast<std::uint32_t>(block.size()), again);
      }
      if (result.status != CableStatus::kOk) return result;
      good = again.size() == 1 && again[0] == Crc32(block);
    }
    if (!good) {
      result.agreed = false;
      result.badOffset = offset + at;
      return result;
    }
  }
  return result;
}

}  // namespace zorbly::console
