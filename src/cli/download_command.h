#pragma once
// `zorbly download IMAGE` and the download step of `zorbly build --download`.

#include <string>

#include "cli/download_options.h"

namespace zorbly::cli {

// Sends the image and prints what happened; returns the exit status.
int RunDownload(const std::string& imagePath, const DownloadOptions& options);

// `--cart list`: the virtual console's catalogue; returns the exit status.
int ListCartridges();

}  // namespace zorbly::cli
