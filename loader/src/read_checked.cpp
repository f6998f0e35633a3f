// ReadChecked: a read that checks itself. Each block's BlockSum pair goes
// out after its words, summed while they shift, so the check costs the
// link two words a block and no waiting.
#include "backup_memory.h"
#include "calls.h"
#include "link_port.h"
#include "loader_state.h"
#include "remote_protocol.h"

namespace zorbly::loader {

void ReadChecked(const CallWords& call) {
  uint32_t address = call.arg1;
  uint32_t left = call.arg2 & ~3u;
  const uint32_t block = (call.arg3 & ~3u) != 0 ? call.arg3 & ~3u : left;
  const uint32_t type = state.saveType;
  const bool eeprom = type == protocol::kSaveEeprom512 || type == protocol::kSaveEeprom8K;
  if ((address >> 24) == (GBA_BACKUP >> 24)) {
    // In one go: a banked memory's banks are selected once each.
    SendBackup(address - GBA_BACKUP, left, block);
    return;
  }
  while (left != 0) {
    const uint32_t piece = left < block ? left : block;
    uint32_t sums[2] = {0, 0};
    if (eeprom && (address >> 24) == (GBA_EEPROM >> 24)) {
      SendEeprom(address - GBA_EEPROM, piece, sums);
    } else {
      SendWordsFrom(address, piece >> 2, 0, sums);
    }
    SendWordsFrom(reinterpret_cast<uint32_t>(sums), 2, 0, nullptr);
    address += piece;
    left -= piece;
  }
}

}  // namespace zorbly::loader
