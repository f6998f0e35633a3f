#pragma once
// Comparing the cartridge with an image file without writing: the image is
// looked for where a download would put it (over an earlier copy of it on a
// cartridge that starts with the loader's own image, else at the start),
// and compared erase block by erase block through the loader's CRC-32 of
// each, so nothing but the check values crosses the link.

#include <cstdint>
#include <string>

#include "core/console/loader_calls.h"
#include "core/console/tool_report.h"
#include "core/console/tool_status.h"
#include "core/io/file_system.h"

namespace zorbly::console {

struct VerifyOutcome {
  ToolReport report;      // done: the cartridge holds the image
  bool differs = false;   // it was compared and something differs
  std::uint32_t start = 0;            // console address the image was compared at
  bool earlierCopy = false;           // found there by its header title and game code
  std::uint32_t blockBytes = 0;       // erase block (64 KB on a ROM cartridge)
  std::uint32_t blocksCompared = 0;
  std::uint32_t blocksDiffering = 0;
  std::uint32_t firstDifferingBlock = 0;  // console address of that erase block
};

// `cart` is what the loader reported for the slot (already checked).
VerifyOutcome VerifyCartridge(LoaderCalls& calls, FileSystem& fs, const CartInfoAnswer& cart,
                              const std::string& imagePath, ToolStatus& status);

}  // namespace zorbly::console
