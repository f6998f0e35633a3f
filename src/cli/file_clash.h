#pragma once
// Files named on one command line that turn out to be one file, by identity
// (links, "..", hard links): a file the command writes must be neither one
// it reads nor another it writes.

#include <optional>
#include <string>
#include <vector>

#include "cli/download_options.h"
#include "core/io/file_system.h"

namespace zorbly::cli {

struct NamedFile {
  std::string role;  // "the --trace file", "the image"
  std::string path;
};

// What the cable options write: the trace, the cart file and its .sav, the
// pictures.
std::vector<NamedFile> WrittenByCableOptions(const DownloadOptions& options);

// The first clash, as a message ("the --trace file C.gba is the same file
// as the image C.gba"); nullopt when every written file is its own.
std::optional<std::string> FindFileClash(FileSystem& fs, const std::vector<NamedFile>& written,
                                         const std::vector<NamedFile>& read);

}  // namespace zorbly::cli
