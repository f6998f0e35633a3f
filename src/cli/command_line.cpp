#include "cli/command_line.h"

#include "cli/option_value.h"

namespace zorbly::cli {

// Lines of what the build lacks are left out; main prints it under the
// program's own name.
const char* const kUsage =
    "usage:\n"
    "  zorbly build -o OUT [--emulator PATH] [--splash PATH] [--autonumber] [--flag-small]\n"
    "               [--titles PATH] [--settings PATH] [--save-list PATH] ROM...\n"
    "  zorbly crc [--titles PATH] [--settings PATH] ROM...\n"
#ifdef ZORBLY_HAVE_VIRTUAL_CABLE
    "  zorbly download IMAGE [--cable virtual|usb[:VVVV:PPPP[@BUS.ADDR]]|tcp:HOST:PORT]\n"
    "               [--cart KIND-OR-NAME] [--save TYPE]\n"
    "               [--cart-file FILE] [--screenshot FILE.png] [--trace FILE]\n"
    "  zorbly download --cart list | --save list\n"
#else
    "  zorbly download IMAGE [--cable usb|tcp:HOST:PORT] [--trace FILE]\n"
#endif
    "  zorbly save backup [--force] FILE [cable options as for download]\n"
    "  zorbly save restore|verify FILE [cable options as for download]\n"
    "  zorbly save erase [--no-backup] [cable options]\n"
    "  zorbly cart info [--png FILE] [cable options as for download]\n"
    "  zorbly cart dump FILE [--from ADDRESS] [--size BYTES] [--force] [cable options]\n"
    "  zorbly cart verify IMAGE [cable options]\n"
#ifdef ZORBLY_HAVE_VIRTUAL_CABLE
    "  zorbly cable-server --listen HOST:PORT [--allow-remote] [--once] [--real-time]\n"
    "               [--ready-after MS] [virtual console options as for download]\n"
    "  zorbly cable-server --listen HOST:PORT --cable usb[:VVVV:PPPP[@BUS.ADDR]] [--allow-remote] [--once]\n"
#endif
#ifdef ZORBLY_HAVE_LIBUSB
    "  zorbly cable list\n"
    "  zorbly cable udev-rule VVVV:PPPP\n"
#endif
    "  zorbly --help | --version\n"
    "\n"
    "An option's value is the next word, or follows '=' (--trace=FILE). A next word\n"
    "that starts with -- is taken for a forgotten value and refused: write\n"
    "--trace=--odd for a file of that name.\n"
    "\n"
    "build   writes one GBA image: the emulator image, the splash (if given), then\n"
    "        every ROM in argument order behind its entry header. A directory adds\n"
    "        its .nes files sorted by name. Warns when the image is larger than the\n"
    "        32 MB a cartridge holds.\n"
    "crc     prints each ROM's CRC-32, padded size and the title it would get.\n"
    "\n"
    "  -o, --output PATH  the image to write; an earlier file is replaced only when\n"
    "                     the whole command succeeded, listing included. No file\n"
    "                     the build reads (ROMs, emulator image, splash, databases,\n"
    "                     zorbly.ini) is taken as the output or the saved list.\n"
    "  --emulator PATH    emulator image (default: korvatine in zorbly.ini, else\n"
    "                     Korvatine.GBA)\n"
    "  --splash PATH      240x160 splash picture of 76,800 bytes; one that can't be\n"
    "                     read or has another size fails the build\n"
    "  --autonumber       number the titles\n"
    "  --flag-small       mark ROMs of at most 191 KB (header included) with '*'\n"
    "  --titles PATH      GoodNES-format title database (default: goodnes in zorbly.ini)\n"
    "  --settings PATH    Famicart settings list (default: famicart in zorbly.ini,\n"
    "                     else goodFamicart.lst); read only\n"
    "  --save-list PATH   also write the list of ROM paths that went into the image;\n"
    "                     if it can't be written the build fails\n"
    "  --download         then send the image (takes the download options below)\n"
    "\n"
    "download sends an image to the console through the boot cable: into work RAM,\n"
    "        or onto a flash cartridge (over an earlier copy of it, if there is one).\n"
    "\n"
#ifdef ZORBLY_HAVE_VIRTUAL_CABLE
    "  --cable virtual|usb  the virtual console (the default where there is no USB\n"
    "                       cable support) or the USB boot cable (the one there is;\n"
    "                       usb:VVVV:PPPP by its ids, @BUS.ADDR one of several);\n"
    "                       tcp:HOST:PORT a cable server. Without it, $ZORBLY_CABLE\n"
    "                       if set, else cable in zorbly.ini; --cart, --save and\n"
    "                       --cart-file alone choose the virtual console\n"
    "  --cart KIND-OR-NAME  virtual console: the cartridge in the slot: none, rom, a\n"
    "                       catalogue name or a kind 0-9; 'list' shows the catalogue\n"
    "  --save TYPE          virtual console: backup memory (none, a type 0-7 or a\n"
    "                       name); 'list' shows them\n"
    "  --cart-file FILE     virtual console: keep the cartridge in FILE (and its\n"
    "                       backup memory in FILE.sav) between runs; saved also\n"
    "                       when the download fails or is cancelled\n"
    "  --screenshot FILE    virtual console: PNG of the screen once the image runs\n"
    "  --banner-screenshot FILE  virtual console: PNG of the loader's banner\n"
#else
    "  --cable usb|tcp:HOST:PORT\n"
    "                       the USB boot cable (the default) or a cable server.\n"
    "                       Without it, $ZORBLY_CABLE if set\n"
#endif
    "  --trace FILE         write every cable transfer to FILE, one per line\n"
    "  --verify             flash: check every erase block against the image after\n"
    "                       the write; rewrite bad blocks once\n"
    "  --changed-only       flash: write only the erase blocks that differ from what\n"
    "                       the cartridge holds (also finishes an interrupted write)\n"
    "  --truncate           send the part of an image too large for the target;\n"
    "                       without it such an image is refused, naming the entries\n"
    "                       that do not fit, and nothing is written\n"
    "\n"
    "save    backup copies the console's save to FILE (the raw layout emulators use)\n"
    "        and refuses to replace an existing FILE unless --force is given;\n"
    "        verify compares it with FILE; restore writes FILE to it after keeping\n"
    "        what it held in a new file beside FILE, and reads it back. restore and\n"
    "        verify check FILE before the cable is touched. erase fills SRAM with\n"
    "        0xFF and erases flash and EEPROM, after keeping what it held in a new\n"
    "        file console-save-before-erase[-N].sav (not with --no-backup).\n"
    "cart    info lists the cartridge: kind, size, blocks, mapper, save type, free\n"
    "        space and every image found by its header (title, game code, maker,\n"
    "        version, complement check, its own length); --png FILE draws the same\n"
    "        as a picture with a legend, one row per MB.\n"
    "        dump reads the cartridge into FILE (default its whole capacity; a ROM\n"
    "        cartridge or an unrecognised slot needs --size), checking every 32 KB\n"
    "        against the console's CRC-32 of it and reading it again if they differ.\n"
    "        --from takes an address (0x08000000-) or an offset; an existing FILE is\n"
    "        replaced only with --force. verify compares the cartridge with IMAGE\n"
    "        where a download would put it, without writing; it names the first\n"
    "        differing erase block and how many differ, and exits 1 on a difference.\n"
#ifdef ZORBLY_HAVE_VIRTUAL_CABLE
    "cable-server serves the virtual console as a cable over TCP (see README): on\n"
    "        loopback addresses only unless --allow-remote; --once ends after one\n"
    "        connection; --real-time answers at the real link's pace; --ready-after\n"
    "        MS switches the console on MS after the cable is plugged in. With\n"
    "        --cable usb it serves the USB cable, holding it while it runs.\n"
#endif
#ifdef ZORBLY_HAVE_LIBUSB
    "cable   list shows every USB device shaped like the cable: the word that\n"
    "        names it for --cable, whether this user may open it, its product.\n"
    "        udev-rule VVVV:PPPP prints a udev rule that lets the user at the\n"
    "        computer use the cable (where to put it is in the rule).\n"
#endif
    "\n"
    "Every console command first says which cable it uses. Exit statuses: 0 done,\n"
    "1 failed, 2 wrong command line; the cable could not be used, nothing sent:\n"
    "3 no cable there, 4 permission denied, 5 held by another program, 6 not\n"
    "the cable's endpoints, 7 several cables (name one); 8 the cable went away.\n"
    "\n"
    "Files are never left half written: each is replaced whole once complete\n"
    "(links, owner and permissions kept; read-only files refused). A file a\n"
    "command writes is never one it reads. Every file error names the file and\n"
    "the reason.\n";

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
  } else if (command == "download") {
    line.command = Command::kDownload;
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
    const OptionWord option = SplitOption(arg);
    const std::string& name = option.name;
    auto value = [&](auto& target) { return TakeOptionValue(args, i, option, target, error); };
    auto flag = [&](bool& target) {
      target = true;
      return TakeSwitch(option, error);
    };
    bool isBuild = line.command == Command::kBuild;
    bool isDownload = line.command == Command::kDownload;
    if ((isBuild || isDownload) && ParseDownloadOption(args, i, line.downloadOptions, error)) {
      if (!error.empty()) return std::nullopt;
      continue;
    }
    bool ok = true;
    if ((name == "-o" || name == "--output") && isBuild) ok = value(line.output);
    else if (name == "--emulator" && isBuild) ok = value(line.emulator);
    else if (name == "--splash" && isBuild) ok = value(line.splash);
    else if (name == "--save-list" && isBuild) ok = value(line.saveList);
    else if (name == "--autonumber" && isBuild) ok = flag(line.autonumber);
    else if (name == "--flag-small" && isBuild) ok = flag(line.flagSmall);
    else if (name == "--download" && isBuild) ok = flag(line.download);
    else if (name == "--titles" && !isDownload) ok = value(line.titles);
    else if (name == "--settings" && !isDownload) ok = value(line.settings);
    else {
      error = "unknown option '" + name + "' for " + command;
      return std::nullopt;
    }
    if (!ok) return std::nullopt;
  }

  if (line.command == Command::kDownload) {
    const DownloadOptions& d = line.downloadOptions;
    if ((d.cart == "list" || d.save == "list") && line.roms.empty()) {
      if (d.save == "list") line.command = Command::kListSaves;
      return line;
    }
    if (line.roms.size() != 1) {
      error = line.roms.empty() ? "download needs the IMAGE to send" : "download sends one IMAGE at a time";
      return std::nullopt;
    }
    line.image = line.roms[0];
    line.roms.clear();
    return line;
  }
  if (line.command == Command::kBuild && !line.download) {
    const DownloadOptions& d = line.downloadOptions;
    for (const std::string* given : {&d.cable, &d.cart, &d.save, &d.cartFile, &d.screenshot, &d.trace}) {
      if (!given->empty()) {
        error = "the download options of build need --download";
        return std::nullopt;
      }
    }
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
