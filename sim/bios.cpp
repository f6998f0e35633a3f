#include "sim/bios.h"

#include <algorithm>

namespace zorbly::sim {
namespace {

void PutWord(std::vector<std::uint8_t>& image, std::uint32_t offset, std::uint32_t word) {
  for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<std::uint8_t>(word >> (8 * i));
}

constexpr std::uint32_t kBranchToSelf = 0xEAFFFFFE;  // b .
constexpr std::uint32_t kReturnFromSwi = 0xE1B0F00E;  // movs pc, lr

}  // namespace

std::vector<std::uint8_t> Bios::Image() {
  std::vector<std::uint8_t> image(kSize, 0);
  for (std::uint32_t vector = 0; vector < 0x20; vector += 4) PutWord(image, vector, kBranchToSelf);
  PutWord(image, 0x08, kReturnFromSwi);
  return image;
}

std::uint8_t Bios::FunctionNumber(std::uint32_t instruction, bool thumb) {
  return thumb ? static_cast<std::uint8_t>(instruction) : static_cast<std::uint8_t>(instruction >> 16);
}

Bios::Restart Bios::SoftReset(std::span<std::uint8_t> iwram) {
  const std::uint32_t flagOffset = kBootFlag - 0x03000000;
  const std::uint8_t flag = iwram[flagOffset];
  std::fill(iwram.begin() + 0x7E00, iwram.begin() + 0x8000, 0);
  if (flag != 0) return {StopReason::kRestartIntoRam, 0x02000000, flag};
  return {StopReason::kRestartIntoCartridge, 0x08000000, flag};
}

const char* StopReasonName(StopReason reason) {
  switch (reason) {
    case StopReason::kWaitingForLink: return "waiting for link";
    case StopReason::kRestartIntoRam: return "restart into RAM";
    case StopReason::kRestartIntoCartridge: return "restart into cartridge";
    case StopReason::kBudgetExceeded: return "instruction budget exceeded";
    case StopReason::kFault: return "fault";
  }
  return "?";
}

}  // namespace zorbly::sim
