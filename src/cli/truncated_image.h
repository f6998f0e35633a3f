#pragma once
// What --truncate left out, said after the download: the bytes of the
// image that were sent and the entries cut, found from the image's own
// entry headers.

#include <string>

#include "core/cable/download_session.h"
#include "core/io/file_system.h"

namespace zorbly::cli {

// "sent the first N of the image's M bytes; cut: entry 5 "Foo" (its last
// K bytes), entry 6 "Bar"": `report` is a truncated download of the image
// at `imagePath`.
std::string DescribeTruncation(FileSystem& fs, const std::string& imagePath, const cable::DownloadReport& report);

// The same on stderr, as a warning.
void PrintTruncation(FileSystem& fs, const std::string& imagePath, const cable::DownloadReport& report);

}  // namespace zorbly::cli
