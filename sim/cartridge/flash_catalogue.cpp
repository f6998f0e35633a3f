/*
 * Builds, once, a named list of ready-made flash cartridges, each with the values it should
 * report: kind, capacity, block size, top parameter blocks and starting lock state. Every entry
 * stores a factory that takes a ChipTiming and builds fresh chips, so each call to make returns an
 * independent cartridge with its own cells and state. FindInCatalogue picks an entry by exact
 * name, and PokeHeaderLogo seeds a cartridge's first cells.
 */
#include "sim/cartridge/flash_catalogue.h"

#include <cstdio>
#include <initializer_list>
#include <stdexcept>

#include "sim/cartridge/command_sequence_flash_chip.h"
#include "sim/cartridge/intel_flash_chip.h"

namespace zorbly::sim {

namespace {

constexpr std::uint32_t kMB = 0x100000;
constexpr std::uint32_t kKB = 0x400;

enum class Parameters { kNone, kTop, kBottom };

// Parameter blocks are always 8 KB, and their region is one main block, so one main block per span
// is split up. For example, 64 KB blocks become eight 8 KB blocks at the top or bottom of every 4
// MB.
FlashGeometry Geometry(std::uint32_t chipBytes, std::uint32_t blockBytes, Parameters parameters,
                       std::uint32_t parameterSpan = 4 * kMB) {
  FlashGeometry g;
  g.chipBytes = chipBytes;
  g.mainBlockBytes = blockBytes;
  if (parameters != Parameters::kNone) {
    g.parameterBlockBytes = 8 * kKB;
    g.parameterRegionBytes = blockBytes;
    g.parameterSpanBytes = parameterSpan;
    g.parametersAtTop = parameters == Parameters::kTop;
  }
  return g;
}

// A bufferWords or pageWords of 0 leaves that program command disabled on the built chips.
struct IntelSet {
  std::uint16_t manufacturer = 0x0089;
  std::uint16_t device;
  FlashGeometry geometry;
  std::uint32_t chips;
  bool paired;
  std::uint32_t bufferWords = 0;
  std::uint32_t pageWords = 0;
  bool locked = false;
};

std::function<std::shared_ptr<FlashCartridge>(const ChipTiming&)> MakeIntel(IntelSet set) {
  // The set is captured by value so the factory outlives the call. Each call builds set.chips
  // identical chips.
  return [set](const ChipTiming& timing) {
    std::vector<std::unique_ptr<FlashChip>> chips;
    for (std::uint32_t i = 0; i < set.chips; ++i) {
      IntelChipConfig c;
      c.manufacturer = set.manufacturer;
      c.device = set.device;
      c.geometry = set.geometry;
      c.bufferWords = set.bufferWords;
      c.pageWords = set.pageWords;
      c.startsLocked = set.locked;
      c.eraseReads = timing.eraseReads;
      c.programReads = timing.programReads;
      // Word, buffered and page programs all take the same programReads busy time.
      c.bufferProgramReads = timing.programReads;
      c.pageProgramReads = timing.programReads;
      c.bufferWaitReads = timing.bufferWaitReads;
      chips.push_back(std::make_unique<IntelFlashChip>(c));
    }
    return std::make_shared<FlashCartridge>(std::move(chips), set.paired);
  };
}

std::function<std::shared_ptr<FlashCartridge>(const ChipTiming&)> MakeCommandSequence(
    std::uint16_t device, std::uint32_t chipBytes, bool romHeader) {
  // Builds one chip with 64 KB main blocks. Its top sectors of 32, 8, 8 and 16 KB together replace
  // exactly the top 64 KB. The header is poked after the cartridge exists, because Poke works on
  // cartridge offsets.
  return [=](const ChipTiming& timing) {
    CommandSequenceChipConfig c;
    c.device = device;
    c.geometry = Geometry(chipBytes, 64 * kKB, Parameters::kNone);
    c.geometry.topSectorBytes = {32 * kKB, 8 * kKB, 8 * kKB, 16 * kKB};
    c.eraseReads = timing.eraseReads;
    c.programReads = timing.programReads;
    std::vector<std::unique_ptr<FlashChip>> chips;
    chips.push_back(std::make_unique<CommandSequenceFlashChip>(c));
    auto cart = std::make_shared<FlashCartridge>(std::move(chips), false);
    if (romHeader) PokeHeaderLogo(*cart);
    return cart;
  };
}

std::vector<CatalogueCartridge> BuildCatalogue() {
  std::vector<CatalogueCartridge> list;
  auto add = [&](std::string name, std::uint32_t kind, std::uint32_t capacity, std::uint32_t block,
                 std::uint32_t top, bool locked, auto make) {
    // The catalogue keeps insertion order, and FindInCatalogue returns the first entry with a
    // matching name.
    list.push_back({std::move(name), kind, capacity, block, top, locked, std::move(make)});
  };

  // Uniform 128 KB blocks, 16-word write buffer.
  for (auto [device, mb] : {std::pair{0x0016, 4u}, {0x0017, 8u}, {0x0018, 16u}}) {
    const auto dev = static_cast<std::uint16_t>(device);
    char name[32];
    std::snprintf(name, sizeof name, "intel-%04x", device);
    // A single chip's 128 KB block is reported as 0x20000.
    add(name, 2, mb * kMB, 0x20000, 0, false,
        MakeIntel({.device = dev, .geometry = Geometry(mb * kMB, 128 * kKB, Parameters::kNone), .chips = 1,
                   .paired = false, .bufferWords = 16}));
    std::snprintf(name, sizeof name, "intel-%04x-pair", device);
    // A pair doubles the capacity and reports 0x40000, because a paired block spans twice its chip
    // bytes in cartridge space.
    add(name, 3, 2 * mb * kMB, 0x40000, 0, false,
        MakeIntel({.device = dev, .geometry = Geometry(mb * kMB, 128 * kKB, Parameters::kNone), .chips = 2,
                   .paired = true, .bufferWords = 16}));
  }
  // Pairs that start locked.
  auto lockedPair = [&](std::uint16_t device, std::uint32_t chipMB, std::uint32_t pairs) {
    // These pairs use a 32-word buffer and have every block locked from power-on. Two pairs of 8
    // MB chips fill 32 MB.
    return MakeIntel({.device = device, .geometry = Geometry(chipMB * kMB, 128 * kKB, Parameters::kNone),
                      .chips = 2 * pairs, .paired = true, .bufferWords = 32, .locked = true});
  };
  add("intel-8801-pair", 3, 16 * kMB, 0x40000, 0, true, lockedPair(0x8801, 8, 1));
  add("intel-8801-two-pairs", 3, 32 * kMB, 0x40000, 0, true, lockedPair(0x8801, 8, 2));
  add("intel-8802-pair", 3, 32 * kMB, 0x40000, 0, true, lockedPair(0x8802, 16, 1));
  add("intel-8803-pair", 3, 32 * kMB, 0x40000, 0, true, lockedPair(0x8803, 16, 1));

  // Pairs with 8 KB parameter blocks per chip at one end of every 4 MB of chip space.
  auto paramPairs = [&](std::uint16_t device, std::uint32_t chipMB, std::uint32_t pairs, bool locked) {
    // An even device code puts the parameter blocks at the top and an odd one at the bottom. The
    // same rule sets the reported count below.
    const bool top = (device & 1) == 0;
    return MakeIntel({.device = device,
                      .geometry = Geometry(chipMB * kMB, 64 * kKB, top ? Parameters::kTop : Parameters::kBottom),
                      .chips = 2 * pairs, .paired = true, .locked = locked});
  };
  // The 0x88C4/0x88C5 four-pair cartridge answers at 0x08000000, 0x08800000
  // and 0x09000000; the fourth pair fills 32 MB.
  struct ParamPairRow {
    std::uint16_t device;
    std::uint32_t chipMB;
    bool locked;
    std::initializer_list<std::uint32_t> pairCounts;
  };
  const ParamPairRow paramPairRows[] = {
      {0x8896, 4, false, {1, 2}}, {0x8897, 4, false, {1, 2}},
      {0x88C4, 4, true, {1, 2, 4}}, {0x88C5, 4, true, {1, 2, 4}},
      {0x88CC, 8, true, {1, 2}}, {0x88CD, 8, true, {1, 2}},
  };
  for (const ParamPairRow& row : paramPairRows) {
    // The top-or-bottom choice is reported as topParameterBlocks 1 or 0.
    const std::uint32_t top = (row.device & 1) == 0;
    for (std::uint32_t pairs : row.pairCounts) {
      // Any count that is not 1 or 2 is named four-pairs, and 4 is the only such count in the
      // table.
      const char* suffix = pairs == 1 ? "pair" : pairs == 2 ? "two-pairs" : "four-pairs";
      char name[40];
      std::snprintf(name, sizeof name, "intel-%04x-%s", row.device, suffix);
      // The capacity is chipMB * 2 * pairs, so the 0x88C4 four-pair set gives 4 * 2 * 4 = 32 MB.
      // Paired 64 KB blocks are reported as 0x20000.
      add(name, 8, row.chipMB * 2 * pairs * kMB, 0x20000, top, row.locked,
          paramPairs(row.device, row.chipMB, pairs, row.locked));
    }
  }

  // Page-programming pairs, 256-halfword pages (128 per chip).
  auto pagePairs = [&](std::uint32_t pairs) {
    // No write buffer is set, so these chips accept 0x41 page program but ignore 0xE8. Parameters
    // at the top make them report one top parameter block.
    return MakeIntel({.manufacturer = 0x001C, .device = 0x0020,
                      .geometry = Geometry(4 * kMB, 64 * kKB, Parameters::kTop), .chips = 2 * pairs,
                      .paired = true, .pageWords = 128});
  };
  add("page-001c-pair", 9, 8 * kMB, 0x20000, 1, false, pagePairs(1));
  add("page-001c-two-pairs", 9, 16 * kMB, 0x20000, 1, false, pagePairs(2));

  // A single chip with 64 KB blocks reports 0x10000. The reported parameter count here is 0 even
  // though the geometry puts parameters at the top.
  add("sharp-00e2", 4, 8 * kMB, 0x10000, 0, false,
      MakeIntel({.manufacturer = 0x00B0, .device = 0x00E2,
                 .geometry = Geometry(8 * kMB, 64 * kKB, Parameters::kTop), .chips = 1, .paired = false}));
  add("intel-8897", 7, 4 * kMB, 0x10000, 0, false,
      MakeIntel({.device = 0x8897, .geometry = Geometry(4 * kMB, 64 * kKB, Parameters::kBottom), .chips = 1,
                 .paired = false}));
  // Sequence chips report 0 top parameter blocks even though they have explicit top sectors.
  add("sequence-22da", 5, 1 * kMB, 0x10000, 0, false, MakeCommandSequence(0x22DA, 1 * kMB, false));
  add("sequence-22c4", 6, 2 * kMB, 0x10000, 0, false, MakeCommandSequence(0x22C4, 2 * kMB, false));
  add("sequence-22c4-rom-header", 6, 2 * kMB, 0x10000, 0, false, MakeCommandSequence(0x22C4, 2 * kMB, true));
  return list;
}

}  // namespace

const std::uint8_t kHeaderLogoStart[16] = {0x24, 0xFF, 0xAE, 0x51, 0x69, 0x9A, 0xA2, 0x21,
                                           0x3D, 0x84, 0x82, 0x0A, 0x84, 0xE4, 0x09, 0xAD};

// Poke bypasses the command state machines, so this works on any chip mode. The branch takes the
// halfwords at 0 and 2. The logo bytes are then packed low byte first into the 8 halfwords at
// offsets 4 to 18.
void PokeHeaderLogo(FlashCartridge& cartridge) {
  cartridge.Poke(0, 0x002E);  // b 0x080000C0
  cartridge.Poke(2, 0xEA00);
  for (int i = 0; i < 16; i += 2) {
    cartridge.Poke(4 + i, static_cast<std::uint16_t>(kHeaderLogoStart[i] | kHeaderLogoStart[i + 1] << 8));
  }
}

const std::vector<CatalogueCartridge>& FlashCatalogue() {
  // A function-local static is built on the first call only, and C++ makes that initialisation
  // thread-safe.
  static const std::vector<CatalogueCartridge> catalogue = BuildCatalogue();
  return catalogue;
}

const CatalogueCartridge& FindInCatalogue(const std::string& name) {
  for (const auto& entry : FlashCatalogue()) {
    if (entry.name == name) return entry;
  }
  // An unknown name throws instead of returning a default entry.
  throw std::out_of_range("no cartridge named " + name);
}

}  // namespace zorbly::sim
