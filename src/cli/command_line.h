#pragma once
// The zorbly command line: what the user asked for, parsed from argv.

#include <optional>
#include <string>
#include <vector>

#include "cli/download_options.h"

namespace zorbly::cli {

enum class Command { kHelp, kVersion, kBuild, kCrc, kDownload, kListSaves };

struct CommandLine {
  Command command = Command::kHelp;
  std::string output;
  std::optional<std::string> emulator;
  std::optional<std::string> splash;
  bool autonumber = false;
  bool flagSmall = false;
  std::optional<std::string> titles;
  std::optional<std::string> settings;
  std::optional<std::string> saveList;
  std::vector<std::string> roms;
  // download: the image; build: whether to send the image once built.
  std::string image;
  bool download = false;
  DownloadOptions downloadOptions;
};

// Null with `error` set when the arguments make no sense.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string& error);

extern const char* const kUsage;

}  // namespace zorbly::cli
