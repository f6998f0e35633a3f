#include "cli/command_line.h"

#include "cli/option_value.h"

namespace zorbly::cli {

// Lines of what the build lacks are left out; main prints it under the
// program's own name.
const char* const kUsage =
    "usage:\n"
    "  zorbly build -o OUT [--emulator PATH] [--splash PATH] [--autonumber]\n"
    "               [--flag-small] [--titles PATH] [--settings PATH]\n"
    "               [--save-list PATH] [--download [download options]] ROM...\n"
    "  zorbly crc [--titles PATH] [--settings PATH] ROM...\n"
#ifdef ZORBLY_HAVE_VIRTUAL_CABLE
    "  zorbly download IMAGE\n"
    "               [--cable virtual|usb[:VVVV:PPPP[@BUS.ADDR]]|tcp:HOST:PORT]\n"
    "               [--cart KIND-OR-NAME] [--save TYPE] [--cart-file FILE]\n"
    "               [--change-cart] [--screenshot FILE.png]\n"
    "               [--banner-screenshot FILE.png] [--trace FILE] [--verify]\n"
    "               [--changed-only] [--truncate] [--overwrite-next]\n"
    "               [--replace-cartridge]\n"
    "  zorbly download --cart list | --save list\n"
#else
    "  zorbly download IMAGE [--cable usb|tcp:HOST:PORT] [--trace FILE]\n"
    "               [--verify] [--changed-only] [--truncate] [--overwrite-next]\n"
    "               [--replace-cartridge]\n"
#endif
    "  zorbly save backup [--force] FILE [cable options]\n"
    "  zorbly save restore|verify FILE [cable options]\n"
    "  zorbly save erase [--no-backup] [cable options]\n"
    "  zorbly cart info [--png FILE] [cable options]\n"
    "  zorbly cart dump FILE [--from ADDRESS] [--size BYTES] [--force]\n"
    "               [cable options]\n"
    "  zorbly cart verify IMAGE [cable options]\n"
    "  zorbly cart recover [--verify] [cable options]\n"
#ifdef ZORBLY_HAVE_VIRTUAL_CABLE
    "  zorbly cable-server --listen HOST:PORT [--allow-remote] [--once]\n"
    "               [--real-time] [--ready-after MS] [virtual console options]\n"
    "  zorbly cable-server --listen HOST:PORT --cable usb[:VVVV:PPPP[@BUS.ADDR]]\n"
    "               [--allow-remote] [--once]\n"
#endif
#ifdef ZORBLY_HAVE_LIBUSB
    "  zorbly cable list\n"
    "  zorbly cable udev-rule VVVV:PPPP\n"
#endif
    "  zorbly --help | --version\n"
    "\n"
    "  download options: the options of download IMAGE\n"
#ifdef ZORBLY_HAVE_VIRTUAL_CABLE
    "  cable options: [--cable virtual|usb[:VVVV:PPPP[@BUS.ADDR]]|tcp:HOST:PORT]\n"
    "               [--cart KIND-OR-NAME] [--save TYPE] [--cart-file FILE]\n"
    "               [--change-cart] [--banner-screenshot FILE.png] [--trace FILE]\n"
    "  virtual console options: [--cart KIND-OR-NAME] [--save TYPE]\n"
    "               [--cart-file FILE] [--change-cart] [--screenshot FILE.png]\n"
    "               [--banner-screenshot FILE.png]\n"
#else
    "  cable options: [--cable usb|tcp:HOST:PORT] [--trace FILE]\n"
#endif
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
    "  --titles PATH      GoodNES-format title database (default: goodnes in\n"
    "                     zorbly.ini)\n"
    "  --settings PATH    Famicart settings list (default: famicart in zorbly.ini,\n"
    "                     else goodFamicart.lst); read only\n"
    "  --save-list PATH   also write the list of ROM paths that went into the image;\n"
    "                     if it can't be written the build fails\n"
    "  --download         then send the image (takes the download options below;\n"
    "                     without --download they are refused)\n"
    "\n"
    "download sends an image to the console through the boot cable: into work RAM,\n"
    "        or onto a flash cartridge (over an earlier copy of it, if there is one).\n"
    "        Every answer that decides where to write or what to keep is checked.\n"
    "        The bytes of other images a write keeps in its erase blocks are first\n"
    "        saved in a recovery journal in $XDG_STATE_HOME/zorbly (or\n"
    "        ~/.local/state/zorbly; %LOCALAPPDATA%\\Zorbly on Windows), removed once\n"
    "        the write is confirmed; downloading the same image again, or cart\n"
    "        recover, finishes a write that was cut short.\n"
    "        Progress goes to stderr: a bar on a terminal, else a line every few\n"
    "        seconds; what was done goes to stdout.\n"
    "\n"
#ifdef ZORBLY_HAVE_VIRTUAL_CABLE
    "  --cable virtual|usb  the virtual console (the default where there is no USB\n"
    "                       cable support) or the USB boot cable (the one there is;\n"
    "                       usb:VVVV:PPPP by its ids, @BUS.ADDR one of several);\n"
    "                       tcp:HOST:PORT a cable server. Without it, $ZORBLY_CABLE\n"
    "                       if set, else cable in zorbly.ini; --cart, --save and\n"
    "                       --cart-file alone choose the virtual console\n"
    "  --cart KIND-OR-NAME  virtual console: the cartridge in the slot: none, rom, a\n"
    "                       catalogue name or a kind: 0 none, 1 rom, 2-9 the first\n"
    "                       catalogue entry of that kind; download --cart list\n"
    "                       shows the catalogue\n"
    "  --save TYPE          virtual console: backup memory (none, a type 0-7 or a\n"
    "                       name); download --save list shows them\n"
    "  --cart-file FILE     virtual console: keep the cartridge in FILE, its backup\n"
    "                       memory in FILE.sav and which they are in FILE.slot,\n"
    "                       between runs; saved also when the command fails or is\n"
    "                       cancelled.\n"
    "                       Without --cart and --save the slot is as FILE.slot says;\n"
    "                       others than it says are refused\n"
    "  --change-cart        virtual console: with --cart-file, put the --cart and\n"
    "                       --save given in the slot though FILE.slot names others;\n"
    "                       what changed starts blank and replaces what FILE held\n"
    "  --screenshot FILE    virtual console (download, cable-server): PNG of the\n"
    "                       screen once the image runs\n"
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
    "  --truncate           send the part of an image too large for the target and\n"
    "                       name the entries cut; without it such an image is\n"
    "                       refused, naming the entries that do not fit, and nothing\n"
    "                       is written\n"
    "  --overwrite-next     flash: write an image longer than its earlier copy over\n"
    "                       the images behind it; without it that is refused,\n"
    "                       naming them, and nothing is written\n"
    "  --replace-cartridge  flash: write an image with no earlier copy from the start\n"
    "                       of a cartridge that starts with the loader, erasing the\n"
    "                       loader and the images named; without it that is refused\n"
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
    "        recover finishes a write to the cartridge in the slot that was cut\n"
    "        short, from its recovery journal: the image (from the file the journal\n"
    "        names, if it still holds the same bytes) and the kept bytes around it;\n"
    "        --verify checks every block it wrote. Journals of other cartridges are\n"
    "        left alone.\n"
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
    "Every console command first says on stderr which cable it uses. Every file a\n"
    "command writes is checked before the cable is touched: its folder exists, it\n"
    "can be written, it is no folder and no file the command reads, and no two\n"
    "written files are one. Files are never left half written: each is replaced\n"
    "whole once complete (links, owner and permissions kept; read-only files\n"
    "refused). Every file error names the file and the reason.\n"
    "\n"
    "exit status:\n"
    "  0    success\n"
    "  1    failure; the message says why and what was left unchanged\n"
    "  2    the command line is wrong; nothing was done\n"
    "  3    no such cable, or no cable server at the address; nothing was sent\n"
    "  4    the system does not let this user open the cable; nothing was sent\n"
    "  5    another program holds the cable or the cart file; nothing was sent\n"
    "  6    the device named is not shaped like the cable; nothing was sent\n"
    "  7    several cables fit and the choice does not say which; nothing was sent\n"
    "  8    the cable went away during the command\n"
    "  130  cancelled with Ctrl+C; the message says what state things are in\n";

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string& error) {
  CommandLine line;
  if (args.empty()) {
    error = "no command given";
    return std::nullopt;
  }
  const std::string& command = args[0];
  const bool help = command == "--help" || command == "-h" || command == "help";
  if (help || command == "--version") {
    if (args.size() > 1) {
      error = command + " takes nothing after it, not '" + args[1] + "'";
      return std::nullopt;
    }
    if (!help) line.command = Command::kVersion;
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
    if ((isBuild || isDownload) && ParseDownloadOption(args, i, line.downloadOptions, error, isDownload)) {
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
    if (d.cart == "list" || d.save == "list") {
      DownloadOptions list;
      list.cart = d.cart;
      list.save = d.save;
      if (d.cart == "list" && d.save == "list") {
        error = "--cart list and --save list are two commands; give one";
      } else if (!line.roms.empty() || !(d == list)) {
        error = std::string(d.cart == "list" ? "--cart" : "--save") + " list takes no image and no other option";
      } else {
        if (d.save == "list") line.command = Command::kListSaves;
        return line;
      }
      return std::nullopt;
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
    if (const std::optional<std::string> given = FirstDownloadOption(line.downloadOptions)) {
      error = *given + " is a download option: build takes it only with --download";
      return std::nullopt;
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
