/*
 * Holds the loader's cartridge and save answers to the shapes a cartridge can take. A cartridge
 * with no kind must report zeros; a ROM must have no erase block and a whole number of MB up to 32
 * MB; a flash kind must match its table row exactly. Anything else gets the same sentence naming
 * the answer's three values.
 */
#include "core/console/loader_answer_check.h"

#include <algorithm>
#include <initializer_list>

#include "core/console/cartridge_facts_check.h"
#include "core/console/hex_word.h"
#include "remote_protocol.h"

namespace zorbly::console {
namespace {

constexpr std::uint32_t kMB = 0x100000;
constexpr std::uint32_t kCartSpace = 32 * kMB;

// One flash kind: its erase-block size and the capacities it can report.
struct KindRow {
  std::uint32_t kind;
  std::uint32_t blockSize;
  std::initializer_list<std::uint32_t> capacities;
};

// What each flash kind reports: its erase block and the capacities its chip sets come in.
const KindRow kFlashKinds[] = {
    {protocol::kCartIntelSingle, 0x20000, {4 * kMB, 8 * kMB, 16 * kMB}},
    {protocol::kCartIntelPair, 0x40000, {8 * kMB, 16 * kMB, 32 * kMB}},
    {protocol::kCartSharp, 0x10000, {8 * kMB}},
    {protocol::kCartCommandSet1M, 0x10000, {1 * kMB}},
    {protocol::kCartCommandSet2M, 0x10000, {2 * kMB}},
    {protocol::kCartIntelBottomSingle, 0x10000, {4 * kMB}},
    {protocol::kCartIntelParamPair, 0x20000, {8 * kMB, 16 * kMB, 32 * kMB}},
    {protocol::kCartPagePair, 0x20000, {8 * kMB, 16 * kMB}},
};

std::string Answer(const CartInfoAnswer& cart) {
  return "kind " + std::to_string(cart.kind) + ", capacity " + HexWord(cart.capacity) + ", erase block " +
         HexWord(cart.blockSize);
}

}  // namespace

std::optional<std::string> CheckCartInfo(const CartInfoAnswer& cart) {
  const std::string unknown = "the loader's answer about the cartridge (" + Answer(cart) + ") is not one it can give";
  // No cartridge: both capacity and erase block must be zero.
  if (cart.kind == protocol::kCartNone) {
    if (cart.capacity == 0 && cart.blockSize == 0) return std::nullopt;
    return unknown;
  }
  if (cart.kind == protocol::kCartRom) {
    // The end-of-ROM probe works in whole MB.
    if (cart.blockSize == 0 && cart.capacity != 0 && cart.capacity <= kCartSpace && cart.capacity % kMB == 0) {
      return std::nullopt;
    }
    return unknown;
  }
  // A flash kind passes only with its own erase block and one of its capacities; a Sharp part
  // reporting 8 MB with 0x10000 blocks passes, the same with 4 MB does not. A kind not in the
  // table reaches the final unknown.
  for (const KindRow& row : kFlashKinds) {
    if (row.kind != cart.kind) continue;
    const bool known = cart.blockSize == row.blockSize &&
                       std::find(row.capacities.begin(), row.capacities.end(), cart.capacity) != row.capacities.end();
    if (known) return std::nullopt;
    return unknown;
  }
  return unknown;
}

std::optional<std::string> CheckSaveTypeAnswer(std::uint32_t saveType) {
  // The save type is held to CheckSaveType's rule; this only words the failure as a garbled
  // answer.
  if (CheckSaveType(saveType).empty()) return std::nullopt;
  return "the loader's answer about the backup memory (type " + std::to_string(saveType) +
         ") is not one it can give";
}

}  // namespace zorbly::console
