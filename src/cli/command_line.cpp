#include "cli/command_line.h"

namespace zorbly::cli {

const char* const kUsage =
    "usage:\n"
    "  zorbly build -o OUT [--emulator PATH] [--splash PATH] [--autonumber] [--flag-small]\n"
    "               [--titles PATH] [--settings PATH] [--save-list PATH] ROM...\n"
    "  zorbly crc [--titles PATH] [--settings PATH] ROM...\n"
    "  zorbly --help | --version\n"
    "\n"
    "build   writes one GBA image: the emulator image, the splash (if given), then\n"
    "        every ROM in argument order behind its entry header. A directory adds\n"
    "        its .nes files sorted by name.\n"
    "crc     prints each ROM's CRC-32, padded size and the title it would get.\n"
    "\n"
    "  -o, --output PATH  the image to write; an earlier file is replaced only when\n"
    "                     the whole image was written\n"
    "  --emulator PATH    emulator image (default: korvatine in zorbly.ini, else\n"
    "                     Korvatine.GBA)\n"
    "  --splash PATH      240x160 splash picture of 76,800 bytes\n"
    "  --autonumber       number the titles\n"
    "  --flag-small       mark ROMs of at most 191 KB (header included) with '*'\n"
    "  --titles PATH      GoodNES-format title database (default: goodnes in zorbly.ini)\n"
    "  --settings PATH    Famicart settings list (default: famicart in zorbly.ini,\n"
    "                     else goodFamicart.lst); read only\n"
    "  --save-list PATH   also write the list of ROM paths that went into the image\n";

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string& error) {
  CommandLine line;
  if (args.empty()) {
    error = "no command given";
    return std::nullopt;
  }
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") return line;
  if (command == "--version") {
    line.command = Command::kVersion;
    return line;
  }
  if (command == "build") {
    line.command = Command::kBuild;
  } else if (command == "crc") {
    line.command = Command::kCrc;
  } else {
    error = "unknown command '" + command + "'";
    return std::nullopt;
  }

  bool optionsEnded = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      line.roms.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      line.command = Command::kHelp;
      return line;
    }
    auto value = [&](auto& target) {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      target = args[++i];
      return true;
    };
    bool isBuild = line.command == Command::kBuild;
    bool ok = true;
    if ((arg == "-o" || arg == "--output") && isBuild) ok = value(line.output);
    else if (arg == "--emulator" && isBuild) ok = value(line.emulator);
    else if (arg == "--splash" && isBuild) ok = value(line.splash);
    else if (arg == "--save-list" && isBuild) ok = value(line.saveList);
    else if (arg == "--autonumber" && isBuild) line.autonumber = true;
    else if (arg == "--flag-small" && isBuild) line.flagSmall = true;
    else if (arg == "--titles") ok = value(line.titles);
    else if (arg == "--settings") ok = value(line.settings);
    else {
      error = "unknown option '" + arg + "' for " + command;
      return std::nullopt;
    }
    if (!ok) return std::nullopt;
  }

  if (line.command == Command::kBuild && line.output.empty()) {
    error = "build needs -o OUT";
    return std::nullopt;
  }
  if (line.roms.empty()) {
    error = command + " needs at least one ROM";
    return std::nullopt;
  }
  return line;
}

}  // namespace zorbly::cli
