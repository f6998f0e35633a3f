#include "sim/backup/serial_eeprom.h"

namespace zorbly::sim {

namespace {
constexpr std::uint32_t kDataBits = 64;
constexpr std::uint32_t kAnswerPadding = 4;
}  // namespace

SerialEeprom::SerialEeprom(std::uint32_t size, std::uint32_t busyAccesses)
    : data_(size, 0xFF), addressBits_(size > 512 ? 14 : 6), busyAccesses_(busyAccesses) {}

std::uint64_t SerialEeprom::LoadBlock() const {
  const std::uint32_t base = BlockIndex() * 8;
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | data_[base + i];
  return value;
}

void SerialEeprom::StoreBlock(std::uint64_t value) {
  const std::uint32_t base = BlockIndex() * 8;
  for (int i = 0; i < 8; ++i) data_[base + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void SerialEeprom::Deselect() {
  // A request cut short is forgotten; an answer or a write in progress is not.
  if (phase_ != Phase::kOutput && phase_ != Phase::kBusy) phase_ = Phase::kIdle;
}

std::uint16_t SerialEeprom::Read16() {
  if (lastWasWrite_) Deselect();
  lastWasWrite_ = false;

  switch (phase_) {
    case Phase::kOutput: {
      std::uint16_t bit = 0;
      if (count_ >= kAnswerPadding) bit = static_cast<std::uint16_t>((shift_ >> (kDataBits - 1 - (count_ - kAnswerPadding))) & 1);
      if (++count_ == kAnswerPadding + kDataBits) phase_ = Phase::kIdle;
      return bit;
    }
    case Phase::kBusy:
      if (!timed_.Busy() && --busyRemaining_ == 0) phase_ = Phase::kIdle;
      return 0;
    default:
      return 1;  // ready
  }
}

void SerialEeprom::Write16(std::uint16_t value) {
  if (!lastWasWrite_) Deselect();
  lastWasWrite_ = true;
  const std::uint32_t bit = value & 1;

  switch (phase_) {
    case Phase::kBusy:
      if (!timed_.Busy() && --busyRemaining_ == 0) phase_ = Phase::kIdle;
      return;
    case Phase::kOutput:
      // A new request abandons an answer nobody fetched.
      phase_ = Phase::kIdle;
      [[fallthrough]];
    case Phase::kIdle:
      if (bit) phase_ = Phase::kOperation;
      return;
    case Phase::kOperation:
      reading_ = bit != 0;
      address_ = 0;
      count_ = 0;
      phase_ = Phase::kAddress;
      return;
    case Phase::kAddress:
      address_ = (address_ << 1) | bit;
      if (++count_ == addressBits_) {
        count_ = 0;
        shift_ = 0;
        phase_ = reading_ ? Phase::kReadStop : Phase::kData;
      }
      return;
    case Phase::kReadStop:
      shift_ = LoadBlock();
      count_ = 0;
      phase_ = Phase::kOutput;
      return;
    case Phase::kData:
      shift_ = (shift_ << 1) | bit;
      if (++count_ == kDataBits) phase_ = Phase::kWriteStop;
      return;
    case Phase::kWriteStop:
      StoreBlock(shift_);
      ++blockWrites_;
      busyRemaining_ = busyAccesses_ != 0 ? busyAccesses_ : 1;
      timed_.Start(writeNs_);
      phase_ = busyAccesses_ != 0 || timed_.Busy() ? Phase::kBusy : Phase::kIdle;
      return;
  }
}

}  // namespace zorbly::sim
