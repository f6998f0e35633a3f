#include "core/console/cartridge_facts_check.h"

#include "core/console/hex_word.h"

namespace zorbly::console {
namespace {

bool IsPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

std::string Named(std::uint32_t kind, std::uint32_t capacity, std::uint32_t blockSize) {
  return "kind " + std::to_string(kind) + ", capacity " + HexWord(capacity) + ", erase block " + HexWord(blockSize);
}

}  // namespace

std::string CheckCartridgeFacts(std::uint32_t kind, std::uint32_t capacity, std::uint32_t blockSize) {
  const char* why = nullptr;
  if (kind > kHighestCartKind) {
    why = "no such cartridge kind";
  } else if (capacity > kLargestCartridge) {
    why = "more than the 32 MB of cartridge space";
  } else if (kind == 0 && (capacity != 0 || blockSize != 0)) {
    why = "an empty slot has no size";
  } else if (kind == 1 && blockSize != 0) {
    why = "a ROM cartridge has no erase blocks";
  } else if (kind >= 2 && !IsPowerOfTwo(blockSize)) {
    why = "an erase block that is not a power of two";
  } else if (kind >= 2 && blockSize > capacity) {
    why = "an erase block larger than the cartridge";
  }
  if (why == nullptr) return {};
  return "The console reported a cartridge the loader cannot report (" + Named(kind, capacity, blockSize) + ": " +
         why + "); the link garbled its answer.";
}

std::string CheckSaveType(std::uint32_t saveType) {
  if (saveType <= kHighestSaveType) return {};
  return "The console reported a save type the loader cannot report (" + std::to_string(saveType) +
         "); the link garbled its answer.";
}

}  // namespace zorbly::console
