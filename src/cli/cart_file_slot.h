#pragma once
// The virtual console's slot for one command: what --cart and --save say,
// with what the --cart-file's record says it holds.

#include <string>

#include "cli/download_options.h"
#include "core/io/file_system.h"

namespace zorbly::cli {

// Fills in `cart` and `save` (the options' values) from the cart file's
// record where they are empty; false with `error` when they contradict it
// without --change-cart, or --change-cart has no cart file to change.
bool ResolveVirtualSlot(FileSystem& fs, const DownloadOptions& options, std::string& cart, std::string& save,
                        std::string& error);

}  // namespace zorbly::cli
