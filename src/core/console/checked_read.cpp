#include "core/console/checked_read.h"

#include <algorithm>
#include <vector>

#include "core/cable/reply_realign.h"
#include "core/common/crc32.h"
#include "core/console/hex_word.h"
#include "core/console/link_problem.h"

namespace zorbly::console {
namespace {

// One CRC call and one read per piece.
constexpr std::uint32_t kPieceBytes = 0x20000;

// Reads one block again with the loader's CRC of it until they agree.
CableStatus ReadBlockAgain(LoaderCalls& calls, std::uint32_t address, std::span<std::uint8_t> block, bool& good) {
  good = false;
  for (int attempt = 1; attempt < kCheckedReadAttempts && !good; ++attempt) {
    // A word sent twice or late puts every later answer one word off.
    if (CableStatus s = cable::RealignReplies(calls.protocol()); s != CableStatus::kOk) return s;
    std::vector<std::uint32_t> crcs;
    CableStatus s = calls.BlockCrcs(address, static_cast<std::uint32_t>(block.size()),
                                    static_cast<std::uint32_t>(block.size()), crcs);
    if (s == CableStatus::kOk) s = calls.ReadMemory(address, block);
    if (s != CableStatus::kOk) return s;
    good = crcs.size() == 1 && crcs[0] == Crc32(block);
  }
  return CableStatus::kOk;
}

}  // namespace

CheckedReadOutcome CheckedRead(LoaderCalls& calls, std::uint32_t address, std::span<std::uint8_t> out) {
  CheckedReadOutcome outcome;
  if (out.empty()) {
    outcome.agreed = true;
    return outcome;
  }
  // ReadMemory moves whole words from a word address.
  const std::uint32_t from = address & ~3u;
  const std::uint64_t end = (std::uint64_t{address} + out.size() + 3) & ~std::uint64_t{3};
  std::vector<std::uint8_t> words(static_cast<std::size_t>(end - from));
  for (std::uint32_t done = 0; done < words.size();) {
    const std::uint32_t bytes = std::min<std::uint32_t>(kPieceBytes, static_cast<std::uint32_t>(words.size()) - done);
    const std::span<std::uint8_t> piece(words.data() + done, bytes);
    std::vector<std::uint32_t> crcs;
    CableStatus s = calls.BlockCrcs(from + done, bytes, kCheckedReadBlock, crcs);
    if (s == CableStatus::kOk) s = calls.ReadMemory(from + done, piece);
    for (std::size_t b = 0; s == CableStatus::kOk && b < (bytes + kCheckedReadBlock - 1) / kCheckedReadBlock; ++b) {
      const std::uint32_t at = static_cast<std::uint32_t>(b) * kCheckedReadBlock;
      const std::span<std::uint8_t> block = piece.subspan(at, std::min(kCheckedReadBlock, bytes - at));
      if (b < crcs.size() && crcs[b] == Crc32(block)) continue;
      ++outcome.blocksReadAgain;
      bool good = false;
      s = ReadBlockAgain(calls, from + done + at, block, good);
      if (s == CableStatus::kOk && !good) {
        outcome.badAddress = from + done + at;
        return outcome;
      }
    }
    if (s != CableStatus::kOk) {
      outcome.link = s;
      return outcome;
    }
    done += bytes;
  }
  std::copy_n(words.begin() + (address - from), out.size(), out.begin());
  outcome.agreed = true;
  return outcome;
}

std::string DescribeCheckedRead(const CheckedReadOutcome& outcome) {
  if (outcome.link != CableStatus::kOk) return LinkProblem(outcome.link);
  return "The console's bytes at " + HexWord(outcome.badAddress) + " read differently every time (" +
         std::to_string(kCheckedReadAttempts) + " tries).";
}

}  // namespace zorbly::console
