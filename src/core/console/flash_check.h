#pragma once
// Checking what a flash cartridge holds against the image meant for it, one
// CRC-32 per erase block computed by the loader, and writing only the blocks
// that differ: the check after a download, and the re-flash of what changed.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/console/loader_calls.h"

namespace zorbly::console {

inline constexpr std::uint32_t kCartridgeSpace = 0x08000000;

// What belongs where on the cartridge.
struct FlashImage {
  std::uint32_t start = kCartridgeSpace;  // console address of the image's first byte
  std::span<const std::uint8_t> bytes;    // the image, already cut to the room on the cartridge
  std::uint32_t blockSize = 0;            // erase-block size, a power of two
  std::uint32_t capacity = 0;             // bytes of cartridge space
  // What the cartridge held right behind the image up to the end of its
  // last erase block, kept there (other images); empty: that part is erased.
  std::span<const std::uint8_t> tail;
};

// One erase block's share of the check: the part of the block from the
// image's start, or from the block's start, to the block's end (or the
// cartridge's). Past the image's end the block must hold the kept tail, and
// read erased (0xFF) after it, as a write leaves it.
struct CheckedBlock {
  std::uint32_t blockAddress = 0;
  std::uint32_t checkAddress = 0;
  std::uint32_t checkLength = 0;
  std::uint32_t expectedCrc = 0;
};

std::vector<CheckedBlock> PlanBlocks(const FlashImage& image);

struct FlashCheckReport {
  std::size_t blocksChecked = 0;
  std::vector<std::uint32_t> differing;  // block addresses found differing before any rewrite
  std::size_t runsWritten = 0;           // FlashWrite calls made
  std::uint64_t bytesWritten = 0;
  std::vector<std::uint32_t> stillBad;   // block addresses still wrong after the one rewrite
  bool ok() const { return stillBad.empty(); }
};

// The loader's CRCs of every planned block; `bad` gets the indexes that differ.
[[nodiscard]] CableStatus FindDifferingBlocks(LoaderCalls& calls, std::span<const CheckedBlock> plan,
                                              std::vector<std::size_t>& bad);

// After a write: compares every block; rewrites the differing ones once (one
// FlashWrite per run of neighbouring blocks) and compares those again.
[[nodiscard]] CableStatus VerifyFlash(LoaderCalls& calls, const FlashImage& image, FlashCheckReport& report);

// Instead of a whole write: compares first, writes only the differing runs,
// then checks as VerifyFlash does.
[[nodiscard]] CableStatus WriteChangedBlocks(LoaderCalls& calls, const FlashImage& image, FlashCheckReport& report);

// "Verify failed: the block at 0x08040000 ..." style text for a report.
std::string DescribeCheck(const FlashCheckReport& report, bool changedOnly);

}  // namespace zorbly::console
