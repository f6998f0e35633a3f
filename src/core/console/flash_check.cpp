/*
 * Checks a flash cartridge against its image one erase block at a time. PlanBlocks turns the image
 * into one CheckedBlock per erase block, with the CRC-32 the block must have and, where the range
 * is word-aligned, the loader's block sum. FindDifferingBlocks asks the loader for those values,
 * batching neighbouring whole blocks, and returns the indexes that differ. VerifyFlash and
 * WriteChangedBlocks rewrite runs of differing blocks through RewriteRun and check them again,
 * collecting everything in a FlashCheckReport. DescribeCheck turns that report into the user's
 * sentence.
 */
#include "core/console/flash_check.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/cable/byte_count.h"
#include "core/common/crc32.h"
#include "core/console/checked_read.h"
#include "core/console/hex_word.h"

namespace zorbly::console {
namespace {


// The CRC runs over the image bytes, then the kept tail, then `erasedBytes` of 0xFF fed from a
// fixed 4 KB buffer, so no block-sized buffer is built; 10000 erased bytes go in as 4096, 4096 and
// 1808.
std::uint32_t CrcWithErasedTail(std::span<const std::uint8_t> data, std::span<const std::uint8_t> kept,
                                std::uint32_t erasedBytes) {
  // Built once, on first use.
  static const std::array<std::uint8_t, 4096> kErased = [] {
    std::array<std::uint8_t, 4096> bytes;
    bytes.fill(0xFF);
    return bytes;
  }();
  std::uint32_t crc = Crc32Update(Crc32Update(Crc32Start(), data), kept);
  while (erasedBytes != 0) {
    const std::uint32_t n = std::min<std::uint32_t>(erasedBytes, kErased.size());
    crc = Crc32Update(crc, std::span(kErased).first(n));
    erasedBytes -= n;
  }
  return Crc32Finish(crc);
}

// The check starts at the block's own start and covers the given size, which the planned whole
// blocks share.
bool IsWholeBlock(const CheckedBlock& block, std::uint32_t blockSize) {
  return block.checkAddress == block.blockAddress && block.checkLength == blockSize;
}

// Runs of neighbouring bad blocks, as index ranges [first, last].
std::vector<std::pair<std::size_t, std::size_t>> Runs(const std::vector<std::size_t>& bad) {
  // Expects `bad` in ascending order, as FindDifferingBlocks fills it; {2, 3, 5} gives [2, 3] and
  // [5, 5].
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t index : bad) {
    if (!runs.empty() && runs.back().second + 1 == index) {
      runs.back().second = index;
    } else {
      runs.emplace_back(index, index);
    }
  }
  return runs;
}

// Erases and programs the blocks first..last of the plan with the image; a
// first block that starts before the image keeps what the cartridge holds
// in front of it.
CableStatus RewriteRun(LoaderCalls& calls, const FlashImage& image, std::span<const CheckedBlock> plan,
                       std::size_t first, std::size_t last, FlashCheckReport& report) {
  const CheckedBlock& head = plan[first];
  const std::uint32_t imageEnd = image.start + static_cast<std::uint32_t>(image.bytes.size());
  // The run ends at its last block's end, cut to the image's end when the image stops inside that
  // block.
  const std::uint32_t runEnd = std::min(plan[last].blockAddress + image.blockSize, imageEnd);
  // Bytes of the head block in front of the image; for a block at 0x08020000 with the image
  // starting at 0x08021000 that is 0x1000.
  const std::uint32_t keep = head.checkAddress - head.blockAddress;
  std::vector<std::uint8_t> data(keep + (runEnd - head.checkAddress));
  if (keep != 0) {
    // What the block keeps in front of the image is written back: it must
    // be what the console holds, not what the link made of it.
    const CheckedReadOutcome read = CheckedRead(calls, head.blockAddress, std::span(data).first(keep));
    if (read.link != CableStatus::kOk) return read.link;
    if (!read.agreed) return CableStatus::kFailed;
  }
  // The image's bytes for the run begin at the head's check address, offset from the image's
  // start.
  const auto from = image.bytes.begin() + (head.checkAddress - image.start);
  std::copy(from, from + (runEnd - head.checkAddress), data.begin() + keep);
  // The image's last block keeps what lay behind the image.
  if (runEnd == imageEnd) data.insert(data.end(), image.tail.begin(), image.tail.end());
  report.runsWritten += 1;
  report.bytesWritten += data.size();
  // FlashWrite takes an offset from the start of cartridge space, not a console address.
  return calls.FlashWrite(head.blockAddress - kCartridgeSpace, data);
}

CableStatus RewriteBlocks(LoaderCalls& calls, const FlashImage& image, std::span<const CheckedBlock> plan,
                          const std::vector<std::size_t>& bad, FlashCheckReport& report) {
  // One FlashWrite per run of neighbouring blocks; the first failing run stops the rest.
  for (const auto& [first, last] : Runs(bad)) {
    if (CableStatus s = RewriteRun(calls, image, plan, first, last, report); s != CableStatus::kOk) return s;
  }
  return CableStatus::kOk;
}

// Checks the bad blocks again after their rewrite.
CableStatus Recheck(LoaderCalls& calls, std::span<const CheckedBlock> plan, const std::vector<std::size_t>& bad,
                    FlashCheckReport& report) {
  std::vector<CheckedBlock> again;
  for (std::size_t index : bad) again.push_back(plan[index]);
  std::vector<std::size_t> stillBad;
  // FindDifferingBlocks names indexes into `again`, so they are mapped back through it to block
  // addresses.
  if (CableStatus s = FindDifferingBlocks(calls, again, stillBad); s != CableStatus::kOk) return s;
  for (std::size_t index : stillBad) report.stillBad.push_back(again[index].blockAddress);
  return CableStatus::kOk;
}

}  // namespace

// An image with no bytes or no block size gets an empty plan, so nothing is checked.
std::vector<CheckedBlock> PlanBlocks(const FlashImage& image) {
  std::vector<CheckedBlock> plan;
  if (image.blockSize == 0 || image.bytes.empty()) return plan;
  const std::uint64_t cartridgeEnd = std::uint64_t{kCartridgeSpace} + image.capacity;
  const std::uint64_t imageEnd = image.start + image.bytes.size();
  // Rounds the start down to its erase block, which relies on the block size being a power of two:
  // 0x08021000 with 0x20000 blocks gives 0x08020000.
  std::uint64_t block = image.start & ~std::uint64_t{image.blockSize - 1};
  for (; block < imageEnd && block < cartridgeEnd; block += image.blockSize) {
    CheckedBlock checked;
    checked.blockAddress = static_cast<std::uint32_t>(block);
    // The check starts at the image's start in the first block and at the block's start after it;
    // it ends at the block's end or at the cartridge's end, whichever comes first.
    const std::uint64_t from = std::max<std::uint64_t>(block, image.start);
    const std::uint64_t to = std::min<std::uint64_t>(block + image.blockSize, cartridgeEnd);
    const std::uint64_t dataEnd = std::min(to, imageEnd);
    checked.checkAddress = static_cast<std::uint32_t>(from);
    checked.checkLength = static_cast<std::uint32_t>(to - from);
    // Past the image's data, the block must hold as much of the tail as fits and then erased bytes
    // up to `to`.
    const std::uint64_t keptBytes = std::min<std::uint64_t>(image.tail.size(), to - dataEnd);
    const auto data = image.bytes.subspan(from - image.start, dataEnd - from);
    const auto kept = image.tail.first(keptBytes);
    const auto erasedBytes = static_cast<std::uint32_t>(to - dataEnd - keptBytes);
    checked.expectedCrc = CrcWithErasedTail(data, kept, erasedBytes);
    // Whole words and no tail: the sum counts the erased bytes without building them.
    if (((from | to | dataEnd) & 3) == 0 && kept.empty()) {
      checked.expectedSum = BlockSum(data, erasedBytes);
    } else if (((from | to) & 3) == 0) {
      std::vector<std::uint8_t> whole(data.begin(), data.end());
      whole.insert(whole.end(), kept.begin(), kept.end());
      whole.resize(to - from, 0xFF);
      checked.expectedSum = BlockSum(whole);
    }
    plan.push_back(checked);
  }
  return plan;
}

CableStatus FindDifferingBlocks(LoaderCalls& calls, std::span<const CheckedBlock> plan,
                                std::vector<std::size_t>& bad) {
  // `bad` only ever holds indexes in ascending order.
  bad.clear();
  // Neighbouring whole blocks go in one call; partial blocks (the image's
  // first, the cartridge's last) in one each.
  std::size_t i = 0;
  std::vector<std::uint32_t> crcs;
  std::vector<std::uint64_t> sums;
  while (i < plan.size()) {
    std::size_t j = i + 1;
    // A nonzero size only when the block starts at its block address; its own check length is then
    // the size its neighbours must share.
    const std::uint32_t blockSize = plan[i].blockAddress == plan[i].checkAddress ? plan[i].checkLength : 0;
    if (blockSize != 0 && IsWholeBlock(plan[i], blockSize)) {
      // Blocks join the call while they are whole and follow on without a gap; two 0x20000 blocks
      // at 0x08020000 and 0x08040000 go in one call.
      while (j < plan.size() && IsWholeBlock(plan[j], blockSize) &&
             plan[j].blockAddress == plan[j - 1].blockAddress + blockSize) {
        ++j;
      }
    }
    // Spans from the first block's check address to the last block's end.
    const std::uint32_t length = plan[j - 1].checkAddress + plan[j - 1].checkLength - plan[i].checkAddress;
    const std::uint32_t size = j - i == 1 ? plan[i].checkLength : blockSize;
    // Sums need the address, length and block size in whole words; anything else is compared by
    // CRC. Either call returns one value per block in order, so block k is at k - i.
    if (((plan[i].checkAddress | length | size) & 3) == 0) {
      if (CableStatus s = calls.BlockSums(plan[i].checkAddress, length, size, sums); s != CableStatus::kOk) return s;
      for (std::size_t k = i; k < j; ++k) {
        if (sums[k - i] != plan[k].expectedSum) bad.push_back(k);
      }
    } else {
      if (CableStatus s = calls.BlockCrcs(plan[i].checkAddress, length, size, crcs); s != CableStatus::kOk) return s;
      for (std::size_t k = i; k < j; ++k) {
        if (crcs[k - i] != plan[k].expectedCrc) bad.push_back(k);
      }
    }
    i = j;
  }
  return CableStatus::kOk;
}

CableStatus VerifyFlash(LoaderCalls& calls, const FlashImage& image, FlashCheckReport& report) {
  // `differing` records the blocks as found before any rewrite; a failed transfer returns at once,
  // leaving the report partly filled.
  const std::vector<CheckedBlock> plan = PlanBlocks(image);
  report.blocksChecked = plan.size();
  std::vector<std::size_t> bad;
  if (CableStatus s = FindDifferingBlocks(calls, plan, bad); s != CableStatus::kOk) return s;
  for (std::size_t index : bad) report.differing.push_back(plan[index].blockAddress);
  if (bad.empty()) return CableStatus::kOk;
  if (CableStatus s = RewriteBlocks(calls, image, plan, bad, report); s != CableStatus::kOk) return s;
  // The rewritten blocks are checked once more, and any still wrong go to `stillBad`.
  return Recheck(calls, plan, bad, report);
}

CableStatus WriteChangedBlocks(LoaderCalls& calls, const FlashImage& image, FlashCheckReport& report) {
  const std::vector<CheckedBlock> plan = PlanBlocks(image);
  report.blocksChecked = plan.size();
  std::vector<std::size_t> bad;
  if (CableStatus s = FindDifferingBlocks(calls, plan, bad); s != CableStatus::kOk) return s;
  for (std::size_t index : bad) report.differing.push_back(plan[index].blockAddress);
  if (bad.empty()) return CableStatus::kOk;
  if (CableStatus s = RewriteBlocks(calls, image, plan, bad, report); s != CableStatus::kOk) return s;
  // Only the rewritten blocks can have changed; those get the full check,
  // with one more rewrite for any that did not take.
  std::vector<std::size_t> again;
  // The second check covers only the rewritten blocks; its indexes point into this subset.
  if (CableStatus s = FindDifferingBlocks(calls, [&] {
        std::vector<CheckedBlock> subset;
        for (std::size_t index : bad) subset.push_back(plan[index]);
        return subset;
      }(), again);
      s != CableStatus::kOk) {
    return s;
  }
  if (again.empty()) return CableStatus::kOk;
  std::vector<std::size_t> failed;
  // Maps indexes in the subset back to indexes in the plan.
  for (std::size_t index : again) failed.push_back(bad[index]);
  // A second rewrite for the blocks that did not take, then the last check fills `stillBad`.
  if (CableStatus s = RewriteBlocks(calls, image, plan, failed, report); s != CableStatus::kOk) return s;
  return Recheck(calls, plan, failed, report);
}

namespace {

// "1 block", "3 blocks".
std::string Blocks(std::size_t count) { return std::to_string(count) + (count == 1 ? " block" : " blocks"); }

}  // namespace

std::string DescribeCheck(const FlashCheckReport& report, bool changedOnly) {
  std::string text;
  // A report is not ok only when `stillBad` has an entry, so its first is there to name.
  if (!report.ok()) {
    text = "Verify failed: the cartridge block at " + HexWord(report.stillBad.front()) +
           " does not hold the image even after rewriting it";
    if (report.stillBad.size() > 1) text += " (" + Blocks(report.stillBad.size()) + " are wrong)";
    text += ". The cartridge's flash may be worn; the image on it will not run reliably.";
    return text;
  }
  const std::size_t checked = report.blocksChecked;
  if (changedOnly && report.differing.empty()) {
    return (checked == 1 ? std::string("The only block already holds") : "All " + Blocks(checked) + " already hold") +
           " the image; nothing was written.";
  }
  // 1 of 12 differing gives "1 of 12 blocks differed and was rewritten (...); verified."
  if (changedOnly) {
    const std::size_t differing = report.differing.size();
    return std::to_string(differing) + " of " + Blocks(checked) + (differing == 1 ? " differed and was" : " differed and were") +
           " rewritten (" + cable::ByteCount(report.bytesWritten) + "); verified.";
  }
  if (report.differing.empty())
    return checked == 1 ? "Verified: the only block matches." : "Verified: all " + Blocks(checked) + " match.";
  const std::size_t bad = report.differing.size();
  return (bad == 1 ? "Verify found a bad block at " + HexWord(report.differing.front())
                   : "Verify found " + std::to_string(bad) + " bad blocks, the first at " + HexWord(report.differing.front())) +
         "; rewritten once and verified.";
}

}  // namespace zorbly::console
