#pragma once
// Options of `zorbly download` and of `zorbly build ... --download`.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zorbly::cli {

struct DownloadOptions {
  std::string cable;       // "virtual", "usb[:VVVV:PPPP[@BUS.ADDR]]", "tcp:HOST:PORT", or empty: $ZORBLY_CABLE, zorbly.ini, else the platform's default
  std::string cart;        // virtual console: what is in the slot; "list" lists the catalogue
  std::string save;        // virtual console: backup memory type
  std::string cartFile;    // virtual console: cartridge kept in this file between runs
  bool changeCart = false;  // virtual console: the --cart and --save given, though the cart file records others
  std::string screenshot;  // virtual console: PNG of the started image
  std::string bannerScreenshot;  // virtual console: PNG of the loader's banner
  std::string trace;       // every cable transfer, one per line
  bool verify = false;       // check the cartridge block by block after a flash write
  bool changedOnly = false;  // write only the erase blocks that differ, then check them
  bool truncate = false;     // send the part of an oversized image that fits instead of refusing it
  bool overwriteNext = false;     // let an image longer than its earlier copy overwrite the images behind it
  bool replaceCartridge = false;  // let an image with no earlier copy erase a loader cartridge from its start

  bool operator==(const DownloadOptions&) const = default;
};

// Empty when `choice` names a cable; else why not, naming `source`.
std::string CheckCableChoice(const std::string& choice, const std::string& source);

// Takes args[i] (and its value) when it is one of the download options.
// Returns false when args[i] is not one of them; sets `error` (and returns
// true) when it is but has no value or a bad one. "list" is a value of
// --cart and --save only where `listAllowed` (download without an image).
bool ParseDownloadOption(const std::vector<std::string>& args, std::size_t& i, DownloadOptions& options,
                         std::string& error, bool listAllowed = false);

// The first download option given ("--verify"), for commands that take none.
std::optional<std::string> FirstDownloadOption(const DownloadOptions& options);
// The first given that only a download takes (--screenshot, --verify,
// --changed-only, --truncate), for the console tools, which take the rest.
std::optional<std::string> FirstDownloadOnlyOption(const DownloadOptions& options);

}  // namespace zorbly::cli
