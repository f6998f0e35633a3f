#pragma once
// Turns ROM arguments into (directory, file name) pairs for intake: a file
// as given, a directory as its .nes files sorted by name.

#include <memory>
#include <string>
#include <vector>

namespace zorbly::cli {

struct RomSource {
  std::shared_ptr<const std::string> directory;  // shared by the files of one directory argument
  std::string fileName;
};

struct ExpandedRoms {
  std::vector<RomSource> sources;
  std::vector<std::string> problems;  // directories that couldn't be listed or hold no ROM
};

ExpandedRoms ExpandRomArguments(const std::vector<std::string>& args, char separator);

}  // namespace zorbly::cli
