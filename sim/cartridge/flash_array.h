#pragma once
// The cells of one flash chip: erase sets a block to 0xFFFF, programming can
// only clear bits. Pages are allocated on first write so 32 MB cartridges
// cost only what a test touches.

#include <cstdint>
#include <memory>
#include <vector>

namespace zorbly::sim {

struct FlashBlock {
  std::uint32_t start = 0;  // halfword index within the chip
  std::uint32_t size = 0;   // halfwords
};

// Erase-block layout of a chip, in bytes of the chip's own address space.
struct FlashGeometry {
  std::uint32_t chipBytes = 0;
  std::uint32_t mainBlockBytes = 0;
  // Small blocks replacing the main blocks of `parameterRegionBytes` at the
  // top or bottom of every `parameterSpanBytes`; 0 means none.
  std::uint32_t parameterBlockBytes = 0;
  std::uint32_t parameterRegionBytes = 0;
  std::uint32_t parameterSpanBytes = 0;
  bool parametersAtTop = false;
  // Explicit sector sizes for the top of the chip (command-sequence chips);
  // they replace the top main block when present.
  std::vector<std::uint32_t> topSectorBytes;
};

std::vector<FlashBlock> MakeBlocks(const FlashGeometry& geometry);

class FlashArray {
 public:
  explicit FlashArray(const FlashGeometry& geometry);

  std::uint32_t halfwords() const { return halfwords_; }
  std::uint16_t Read(std::uint32_t index) const;
  void Program(std::uint32_t index, std::uint16_t data);  // old AND data
  void Poke(std::uint32_t index, std::uint16_t value);    // test setup: any value
  void EraseBlockOf(std::uint32_t index);

  std::size_t BlockOf(std::uint32_t index) const;
  const std::vector<FlashBlock>& blocks() const { return blocks_; }
  std::uint32_t EraseCount(std::size_t block) const { return eraseCounts_[block]; }
  std::uint64_t programCount() const { return programCount_; }

 private:
  static constexpr std::uint32_t kPageShift = 11;  // 2048 halfwords
  static constexpr std::uint32_t kPageHalfwords = 1u << kPageShift;
  std::uint16_t* PageFor(std::uint32_t index);

  std::uint32_t halfwords_;
  std::vector<FlashBlock> blocks_;
  std::vector<std::uint32_t> blockStarts_;
  std::vector<std::uint32_t> eraseCounts_;
  std::vector<std::unique_ptr<std::uint16_t[]>> pages_;
  std::uint64_t programCount_ = 0;
};

}  // namespace zorbly::sim
