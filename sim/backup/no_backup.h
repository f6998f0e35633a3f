#pragma once
// An empty backup socket: reads float high, writes go nowhere.

#include <cstdint>

#include "sim/backup/backup_device.h"

namespace zorbly::sim {

class NoBackup : public BackupDevice {
 public:
  std::uint8_t Read8(std::uint32_t) override { return 0xFF; }
  void Write8(std::uint32_t, std::uint8_t) override {}
};

}  // namespace zorbly::sim
