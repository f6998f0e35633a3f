#pragma once
// The files a command will write, judged before the cable is opened: each
// can be written (its folder exists, it is no folder, no read-only file, no
// FIFO nobody reads), and none is a file the command reads or another file
// it writes, by identity (links, "..", hard links) or, for new files, by
// where they would be created.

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

// What the cable options write: the trace, the cart file and its .sav and
// .slot, the pictures.
std::vector<NamedFile> WrittenByCableOptions(const DownloadOptions& options);

// The first clash, as a message ("the --trace file C.gba is the same file
// as the image C.gba"); nullopt when every written file is its own.
std::optional<std::string> FindFileClash(FileSystem& fs, const std::vector<NamedFile>& written,
                                         const std::vector<NamedFile>& read);

// A clash, or the first written file that can't be written ("can't write
// the --screenshot shots: is a directory"); nullopt when all is well.
// Nothing is created or changed.
std::optional<std::string> CheckWrittenFiles(FileSystem& fs, const std::vector<NamedFile>& written,
                                             const std::vector<NamedFile>& read);

}  // namespace zorbly::cli
