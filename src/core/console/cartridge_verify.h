#pragma once
// Comparing the cartridge with an image file without writing: the image is
// looked for where a download would put it (over an earlier copy of it on a
// cartridge that starts with the loader's own image, else at the start),
// and compared erase block by erase block through the loader's CRC-32 of
// each, so nothing but the check values crosses the link.

#include <cstdint>
#include <string>

#include "core/cable/download_status.h"
#include "core/console/loader_calls.h"
#include "core/io/file_system.h"

namespace zorbly::console {

struct VerifyOutcome {
  bool ok = false;        // the cartridge holds the image
  bool differs = false;   // it was compared and something differs
  std::string message;    // what happened, for the user
  cable::CableStatus linkStatus = cable::CableStatus::kOk;
  std::uint32_t start = 0;            // console address the image was compared at
  bool earlierCopy = false;           // found there by its header title and game code
  std::uint32_t blockBytes = 0;       // erase block (64 KB on a ROM cartridge)
  std::uint32_t blocksCompared = 0;
  std::uint32_t blocksDiffering = 0;
  std::uint32_t firstDifferingBlock = 0;  // console address of that erase block
};

VerifyOutcome VerifyCartridge(LoaderCalls& calls, FileSystem& fs, const CartInfoAnswer& cart,
                              const std::string& imagePath, cable::DownloadStatus& status);

}  // namespace zorbly::console
