#pragma once
// Ready-made flash cartridges, one for every chip set the loader knows, with
// what identification should report for each.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/cartridge/flash_cartridge.h"

namespace zorbly::sim {

// How long the chips stay busy, in status reads. Zero makes every operation
// finish before the first status read.
struct ChipTiming {
  std::uint32_t eraseReads = 3;
  std::uint32_t programReads = 2;
  std::uint32_t bufferWaitReads = 1;
};

struct CatalogueCartridge {
  std::string name;
  std::uint32_t kind;
  std::uint32_t capacity;
  std::uint32_t blockSize;
  std::uint32_t topParameterBlocks;
  bool startsLocked;
  std::function<std::shared_ptr<FlashCartridge>(const ChipTiming&)> make;
};

const std::vector<CatalogueCartridge>& FlashCatalogue();
const CatalogueCartridge& FindInCatalogue(const std::string& name);

// The first 16 bytes of the logo every cartridge header carries at offset 4.
extern const std::uint8_t kHeaderLogoStart[16];
// Writes an entry branch and the logo start into the cells at offset 0.
void PokeHeaderLogo(FlashCartridge& cartridge);

}  // namespace zorbly::sim
