#pragma once
// What is on the cartridge: its kind and size, mapper, save type, the erased
// space at its end, and every image found at a 32 KB step by its header,
// with the header's check and the image's own length. As text, and as a
// picture of the cartridge space (cartridge_map_picture.cpp).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/console/loader_calls.h"

namespace zorbly::console {

// How an image's length was found.
enum class ImageLength {
  kEntries,      // its entry headers walked to the end of the last ROM
  kErasedStep,   // up to the first erased 32 KB step after it
  kNextImage,    // up to the next image
  kUsedEnd,      // up to the erased end of the cartridge, or its capacity
};

struct FoundImage {
  std::uint32_t address = 0;  // console address of the image's start
  std::string title;          // header title, up to 12 characters
  std::string gameCode;       // 4 characters
  std::string maker;          // 2 characters
  std::uint8_t version = 0;
  bool logo = false;                  // the standard logo is at offset 4
  std::uint8_t complement = 0;        // as the header holds it
  std::uint8_t expectedComplement = 0;
  bool complementGood() const { return complement == expectedComplement; }
  std::uint32_t bytes = 0;
  ImageLength length = ImageLength::kUsedEnd;
  std::uint32_t entries = 0;  // ROMs behind it, when its entries were walked
};

struct ErasedRun {
  std::uint32_t offset = 0;  // from 0x08000000
  std::uint32_t bytes = 0;
};

struct CartridgeMap {
  CartInfoAnswer cart;
  bool mapperPresent = false;
  std::uint32_t saveType = 0;
  std::uint32_t freeBytes = 0;  // erased bytes at the end (flash cartridges)
  std::vector<FoundImage> images;
  // Erased stretches before the erased end that no image covers (a ROM's
  // 0xFF padding, the rest of an erase block after an image).
  std::vector<ErasedRun> erasedInside;

  // Offset from 0x08000000 where the erased end starts (the capacity when none).
  std::uint32_t UsedEnd() const;
};

// The header every image starts with.
inline constexpr std::uint32_t kImageHeaderBytes = 0xC0;

// Whether the header bytes at `address` start an image, as `cart info`
// tells them: the boot logo, or the fixed byte, a right complement and
// header text. Fills `image` but its length.
bool ReadImageHeader(std::span<const std::uint8_t, kImageHeaderBytes> header, std::uint32_t address,
                     FoundImage& image);

// Kind and save type are asked by the caller (they come with the session);
// this reads the mapper, the free space and the images.
[[nodiscard]] CableStatus ScanCartridge(LoaderCalls& calls, CartridgeMap& map);

const char* CartKindName(std::uint32_t kind);
std::string FormatCartridgeMap(const CartridgeMap& map);
// "4 MB", "96 KB", "1.5 MB", "150 bytes".
std::string ReadableSize(std::uint32_t bytes);

struct MapPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3
};
// A heading with the kind, size, save type and free space; a legend; one
// row per MB of cartridge space with its address, images in colours with
// their titles, unknown data dark, erased space light, the cartridge-flash
// save area marked; then the images listed with their colours.
MapPicture DrawCartridgeMap(const CartridgeMap& map);

}  // namespace zorbly::console
