/*
 * Models one chip's cells as halfwords kept in 2048-halfword pages that are allocated on first
 * write, where a page that does not exist reads as erased 0xFFFF. MakeBlocks turns a byte geometry
 * into halfword erase blocks. The constructor copies their starts into a sorted vector, which
 * BlockOf binary-searches and which EraseBlockOf uses to clear one block and count the erase.
 * Program can only clear bits and counts every call, while Poke stores any value.
 */
#include "sim/cartridge/flash_array.h"

#include <algorithm>
#include <cassert>

namespace zorbly::sim {

std::vector<FlashBlock> MakeBlocks(const FlashGeometry& g) {
  std::vector<FlashBlock> blocks;
  std::uint32_t topBytes = 0;
  for (std::uint32_t s : g.topSectorBytes) topBytes += s;
  // The explicit top sectors are carved from the end of the chip, and main or parameter blocks
  // fill everything below mainEnd in ascending order with no gaps.
  const std::uint32_t mainEnd = g.chipBytes - topBytes;
  for (std::uint32_t at = 0; at < mainEnd;) {
    bool parameter = false;
    if (g.parameterBlockBytes != 0) {
      // The position inside each span picks the block size. With a 4 MB span, a 64 KB region and
      // parameters at the top, inSpan >= 4 MB - 64 KB selects 8 KB blocks, so the last 64 KB of
      // every 4 MB becomes eight 8 KB blocks.
      const std::uint32_t inSpan = at % g.parameterSpanBytes;
      parameter = g.parametersAtTop ? inSpan >= g.parameterSpanBytes - g.parameterRegionBytes
                                    : inSpan < g.parameterRegionBytes;
    }
    const std::uint32_t size = parameter ? g.parameterBlockBytes : g.mainBlockBytes;
    // Byte positions and sizes are halved, so blocks are stored as halfword index and halfword
    // count.
    blocks.push_back({at / 2, size / 2});
    at += size;
  }
  std::uint32_t at = mainEnd;
  for (std::uint32_t s : g.topSectorBytes) {
    blocks.push_back({at / 2, s / 2});
    at += s;
  }
  return blocks;
}

FlashArray::FlashArray(const FlashGeometry& geometry)
    : halfwords_(geometry.chipBytes / 2), blocks_(MakeBlocks(geometry)) {
  for (const FlashBlock& b : blocks_) blockStarts_.push_back(b.start);
  eraseCounts_.assign(blocks_.size(), 0);
  // Rounds up so a chip size that is not a whole number of pages still gets a last, partial page.
  pages_.resize((halfwords_ + kPageHalfwords - 1) >> kPageShift);
}

std::uint16_t FlashArray::Read(std::uint32_t index) const {
  const auto& page = pages_[index >> kPageShift];
  // Reading a missing page returns erased without allocating it, which keeps Read const.
  return page ? page[index & (kPageHalfwords - 1)] : 0xFFFF;
}

std::uint16_t* FlashArray::PageFor(std::uint32_t index) {
  auto& page = pages_[index >> kPageShift];
  if (!page) {
    page = std::make_unique<std::uint16_t[]>(kPageHalfwords);
    std::fill_n(page.get(), kPageHalfwords, 0xFFFF);
  }
  return page.get();
}

void FlashArray::Program(std::uint32_t index, std::uint16_t data) {
  ++programCount_;
  // ANDing with 0xFFFF changes nothing, so no page is allocated, but the call is still counted.
  if (data == 0xFFFF) return;
  std::uint16_t& cell = PageFor(index)[index & (kPageHalfwords - 1)];
  cell &= data;
}

void FlashArray::Poke(std::uint32_t index, std::uint16_t value) {
  PageFor(index)[index & (kPageHalfwords - 1)] = value;
}

std::size_t FlashArray::BlockOf(std::uint32_t index) const {
  // upper_bound finds the first start above index, and the block just before it holds index. This
  // needs a first start of 0. For example, with starts {0, 0x8000}, index 0x8001 gives 1.
  auto it = std::upper_bound(blockStarts_.begin(), blockStarts_.end(), index);
  return static_cast<std::size_t>(it - blockStarts_.begin()) - 1;
}

void FlashArray::EraseBlockOf(std::uint32_t index) {
  const std::size_t b = BlockOf(index);
  ++eraseCounts_[b];
  const FlashBlock& block = blocks_[b];
  for (std::uint32_t i = block.start; i < block.start + block.size;) {
    auto& page = pages_[i >> kPageShift];
    const std::uint32_t inPage = i & (kPageHalfwords - 1);
    const std::uint32_t n = std::min(kPageHalfwords - inPage, block.start + block.size - i);
    if (page) {
      // A page that lies wholly inside the block is freed and goes back to reading as erased. A
      // page the block only partly covers is filled with 0xFFFF instead.
      if (n == kPageHalfwords) {
        page.reset();
      } else {
        std::fill_n(page.get() + inPage, n, 0xFFFF);
      }
    }
    i += n;
  }
}

}  // namespace zorbly::sim
