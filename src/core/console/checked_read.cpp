#include "core/console/checked_read.h"

#include <algorithm>
#include <vector>

#include "core/cable/reply_realign.h"
#include "core/common/crc32.h"
#include "core/console/hex_word.h"
#include "core/console/link_problem.h"

namespace zorbly::console {
namespace {

// One CRC call and one read per piece of a CheckedRead.
constexpr std::uint32_t kPieceBytes = 0x20000;

}  // namespace

CheckedSource MemorySource(LoaderCalls& calls, std::uint32_t address) {
  return {[&calls, address](std::uint32_t offset, std::span<std::uint8_t> out) {
            return calls.ReadMemory(address + offset, out);
          },
          [address](std::uint32_t offset) { return address + offset; },
          {}};
}

CheckedSource LoaderCheckedSource(LoaderCalls& calls, std::uint32_t base) {
  CheckedSource source;
  source.readChecked = [&calls, base](std::uint32_t offset, std::span<std::uint8_t> out, std::uint32_t block,
                                      std::vector<std::uint32_t>& bad) {
    return calls.ReadChecked(base + offset, out, block, bad);
  };
  return source;
}

namespace {

// The bytes and their sums in one call; only the blocks that differ are
// read again, each on its own.
CheckedReadOutcome ReadSelfChecked(LoaderCalls& calls, const CheckedSource& source, std::uint32_t offset,
                                   std::span<std::uint8_t> out, std::uint32_t checkBlock) {
  CheckedReadOutcome result;
  const std::uint32_t length = static_cast<std::uint32_t>(out.size());
  std::vector<std::uint32_t> bad;
  result.link = source.readChecked(offset, out, checkBlock, bad);
  if (result.link != CableStatus::kOk) return result;
  for (const std::uint32_t index : bad) {
    const std::uint32_t at = index * checkBlock;
    if (at >= length) continue;
    std::span<std::uint8_t> block = out.subspan(at, std::min(checkBlock, length - at));
    ++result.blocksReadAgain;
    bool good = false;
    for (int attempt = 1; attempt < kCheckedReadAttempts && !good; ++attempt) {
      // A word sent twice or late puts every later answer one word off.
      result.link = cable::RealignReplies(calls.protocol());
      std::vector<std::uint32_t> again;
      if (result.link == CableStatus::kOk) {
        result.link = source.readChecked(offset + at, block, static_cast<std::uint32_t>(block.size()), again);
      }
      if (result.link != CableStatus::kOk) return result;
      good = again.empty();
    }
    if (!good) {
      result.badAt = offset + at;
      return result;
    }
  }
  result.agreed = true;
  return result;
}

}  // namespace

CheckedReadOutcome ReadChecked(LoaderCalls& calls, const CheckedSource& source, std::uint32_t offset,
                               std::span<std::uint8_t> out, std::uint32_t checkBlock) {
  CheckedReadOutcome result;
  if (out.empty()) {
    result.agreed = true;
    return result;
  }
  const std::uint32_t length = static_cast<std::uint32_t>(out.size());
  const std::uint32_t largest = source.readChecked ? LoaderCalls::kMaxCheckedBlock : LoaderCalls::kMaxCrcBlock;
  if (checkBlock == 0 || checkBlock > largest) {
    result.link = CableStatus::kFailed;
    return result;
  }
  if (source.readChecked) return ReadSelfChecked(calls, source, offset, out, checkBlock);
  // The bytes first: a backup-memory read fills the buffer the check reads.
  result.link = source.read(offset, out);
  std::vector<std::uint32_t> crcs;
  if (result.link == CableStatus::kOk) result.link = calls.BlockCrcs(source.heldAt(offset), length, checkBlock, crcs);
  if (result.link != CableStatus::kOk) return result;
  for (std::uint32_t at = 0, b = 0; at < length; at += checkBlock, ++b) {
    std::span<std::uint8_t> block = out.subspan(at, std::min(checkBlock, length - at));
    if (b < crcs.size() && crcs[b] == Crc32(block)) continue;
    ++result.blocksReadAgain;
    bool good = false;
    for (int attempt = 1; attempt < kCheckedReadAttempts && !good; ++attempt) {
      // A word sent twice or late puts every later answer one word off.
      result.link = cable::RealignReplies(calls.protocol());
      std::vector<std::uint32_t> again;
      if (result.link == CableStatus::kOk) result.link = source.read(offset + at, block);
      if (result.link == CableStatus::kOk) {
        result.link = calls.BlockCrcs(source.heldAt(offset + at), static_cast<std::uint32_t>(block.size()),
                                      static_cast<std::uint32_t>(block.size()), again);
      }
      if (result.link != CableStatus::kOk) return result;
      good = again.size() == 1 && again[0] == Crc32(block);
    }
    if (!good) {
      result.badAt = offset + at;
      return result;
    }
  }
  result.agreed = true;
  return result;
}

CheckedReadOutcome CheckedRead(LoaderCalls& calls, std::uint32_t address, std::span<std::uint8_t> out) {
  // ReadMemory moves whole words from a word address.
  const std::uint32_t from = address & ~3u;
  const std::uint64_t end = (std::uint64_t{address} + out.size() + 3) & ~std::uint64_t{3};
  std::vector<std::uint8_t> words(out.empty() ? 0 : static_cast<std::size_t>(end - from));
  const CheckedSource memory = MemorySource(calls, from);
  CheckedReadOutcome outcome;
  outcome.agreed = true;
  for (std::uint32_t done = 0; done < words.size();) {
    const std::uint32_t bytes = std::min<std::uint32_t>(kPieceBytes, static_cast<std::uint32_t>(words.size()) - done);
    const CheckedReadOutcome piece =
        ReadChecked(calls, memory, done, std::span(words).subspan(done, bytes), kCheckedReadBlock);
    outcome.blocksReadAgain += piece.blocksReadAgain;
    if (!piece.ok()) {
      outcome.link = piece.link;
      outcome.agreed = false;
      outcome.badAt = from + piece.badAt;
      return outcome;
    }
    done += bytes;
  }
  std::copy_n(words.begin() + (address - from), out.size(), out.begin());
  return outcome;
}

std::string DescribeCheckedRead(const CheckedReadOutcome& outcome) {
  if (outcome.link != CableStatus::kOk) return LinkProblem(outcome.link);
  return "The console's bytes at " + HexWord(outcome.badAt) + " read differently every time (" +
         std::to_string(kCheckedReadAttempts) + " tries).";
}

}  // namespace zorbly::console
