#pragma once
// Reading the cartridge into a file. Every 32 KB block read over the link is
// checked against the CRC-32 the loader computes of the same block on the
// console, and read again when they differ, so a dump is never silently
// wrong. The file is written through the safe replacement and never over an
// existing one unless asked.

#include <cstdint>
#include <optional>
#include <string>

#include "core/console/loader_calls.h"
#include "core/console/tool_report.h"
#include "core/console/tool_status.h"
#include "core/io/file_system.h"

namespace zorbly::console {

struct DumpOptions {
  std::string path;
  // A console address in cartridge space (0x08000000 to 0x09FFFFFF) or an
  // offset into it; default the start.
  std::optional<std::uint32_t> from;
  // Default: the rest of a flash cartridge's capacity. A ROM cartridge or an
  // unrecognised slot has no size that can be trusted: it must be given.
  std::optional<std::uint32_t> size;
  bool force = false;  // replace an existing file
};

struct DumpOutcome {
  ToolReport report;
  std::uint32_t address = 0;  // console address of the first byte dumped
  std::uint32_t bytes = 0;
  std::uint32_t blocksReadAgain = 0;
};

inline constexpr std::uint32_t kDumpCheckBlock = 0x8000;

// `cart` is what the loader reported for the slot (already checked).
DumpOutcome DumpCartridge(LoaderCalls& calls, FileSystem& fs, const CartInfoAnswer& cart, const DumpOptions& options,
                          ToolStatus& status);

}  // namespace zorbly::console
