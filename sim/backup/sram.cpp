#include "sim/backup/sram.h"

#include <utility>

namespace zorbly::sim {

Sram::Sram(std::uint32_t size, std::function<std::uint16_t()> bankSource)
    : data_(size, 0xFF), bankSource_(std::move(bankSource)) {}

std::uint32_t Sram::Locate(std::uint32_t offset) const {
  const auto size = static_cast<std::uint32_t>(data_.size());
  if (size <= 0x10000 && !bankSource_) return offset % size;
  std::uint32_t bank = bankSource_ ? bankSource_() : 0;
  // Bank lines beyond the part's size are not connected.
  return (bank * 0x10000u + (offset & 0xFFFFu)) % size;
}

std::uint8_t Sram::Read8(std::uint32_t offset) { return data_[Locate(offset)]; }

void Sram::Write8(std::uint32_t offset, std::uint8_t value) { data_[Locate(offset)] = value; }

}  // namespace zorbly::sim
