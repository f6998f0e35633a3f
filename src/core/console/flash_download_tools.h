#pragma once
// The flash steps of a download beyond the stream itself: the safety step
// every flash download gets (a save kept in the cartridge's own flash is
// copied to a file before anything is written), and the check after the
// write or the write of only the blocks that changed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/cable/cable_protocol.h"
#include "core/console/flash_check.h"
#include "core/io/file_system.h"

namespace zorbly::console {

// Before a flash write. `knownSaveType` is what the loader said after its
// upload (a loader found running has not said). False with `message` when a
// save in the cartridge's flash could not be kept: nothing may be written.
bool KeepFlashSave(cable::CableProtocol& protocol, FileSystem& fs, const std::string& imagePath,
                   std::optional<std::uint32_t> knownSaveType, std::vector<std::string>& notes,
                   std::string& message);

// Checks `target` block by block (rewriting bad blocks once), or with
// `changedOnly` writes only the blocks that differ and checks those. False
// with `message` on a link failure or blocks that stay wrong; a line for
// the user goes to `notes` otherwise.
bool CheckFlashImage(cable::CableProtocol& protocol, const FlashImage& target, bool changedOnly,
                     FlashCheckReport& check, std::vector<std::string>& notes, std::string& message);

}  // namespace zorbly::console
