#pragma once
// One 16-bit flash chip on the cartridge bus, addressed by halfword index
// within the chip. Commands travel on the low byte; data uses all 16 bits.

#include <cstdint>

#include "sim/cartridge/flash_array.h"

namespace zorbly::sim {

class FlashChip {
 public:
  virtual ~FlashChip() = default;
  virtual std::uint16_t Read(std::uint32_t index) = 0;
  virtual void Write(std::uint32_t index, std::uint16_t value) = 0;

  virtual FlashArray& array() = 0;
  // The codes identification reports.
  virtual std::uint16_t manufacturer() const = 0;
  virtual std::uint16_t device() const = 0;
  // True when reads return the array (not status, identifier or a pending
  // command sequence).
  virtual bool InReadArrayMode() const = 0;
  virtual bool IsLocked(std::uint32_t /*index*/) const { return false; }
  // A program operation is under way (status reads would say busy).
  virtual bool ProgramRunning() const = 0;
  // Writes the chip could not accept: commands while busy, broken command
  // sequences, operations on locked blocks. A correct driver causes none.
  std::uint32_t faults() const { return faults_; }
  // Status reads (or data-poll reads) made while an operation was running.
  std::uint64_t busyReads() const { return busyReads_; }
  // Keeps the operation just started running for as long as a clock says
  // the part still works on it (see ChipBusyTime): meanwhile the part gives
  // its own busy answers and refuses writes, and the busy reads it counts
  // itself come after the hold.
  void Hold(bool held) { held_ = held; }
  bool held() const { return held_; }

 protected:
  std::uint32_t faults_ = 0;
  std::uint64_t busyReads_ = 0;
  bool held_ = false;
};

}  // namespace zorbly::sim
