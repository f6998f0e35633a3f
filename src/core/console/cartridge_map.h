#pragma once
// What is on the cartridge: its kind and size, mapper, save type, the erased
// space at its end, and every image found at a 32 KB step (a header with the
// logo and a good header checksum). As text, and as a picture of the
// cartridge space.

#include <cstdint>
#include <string>
#include <vector>

#include "core/console/loader_calls.h"

namespace zorbly::console {

struct FoundImage {
  std::uint32_t address = 0;  // console address of the image's start
  std::string title;          // header title, up to 12 characters
  std::string gameCode;       // 4 characters
  std::uint32_t bytes = 0;    // up to the next image or the start of the erased end
};

struct CartridgeMap {
  CartInfoAnswer cart;
  bool mapperPresent = false;
  std::uint32_t saveType = 0;
  std::uint32_t freeBytes = 0;  // erased bytes at the end (flash cartridges)
  std::vector<FoundImage> images;
};

// Kind and save type are asked by the caller (they come with the session);
// this reads the mapper, the free space and the images.
[[nodiscard]] CableStatus ScanCartridge(LoaderCalls& calls, CartridgeMap& map);

const char* CartKindName(std::uint32_t kind);
std::string FormatCartridgeMap(const CartridgeMap& map);

struct MapPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3
};
// One row per MB of cartridge space: images in colours with their titles,
// erased space light grey, other used space dark grey.
MapPicture DrawCartridgeMap(const CartridgeMap& map);

}  // namespace zorbly::console
