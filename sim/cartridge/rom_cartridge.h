#pragma once
// A plain ROM cartridge: read-only bytes from offset 0, open bus past the end.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "sim/cartridge/cartridge_device.h"

namespace zorbly::sim {

class RomCartridge : public CartridgeDevice {
 public:
  // The logo every cartridge header carries at offset 4.
  static const std::array<std::uint8_t, 156> kHeaderLogo;
  static constexpr std::uint32_t kLogoOffset = 0x04;
  static constexpr std::uint32_t kTitleOffset = 0xA0;
  static constexpr std::uint32_t kGameCodeOffset = 0xAC;
  static constexpr std::uint32_t kChecksumOffset = 0xBD;
  static constexpr std::uint32_t kHeaderSize = 0xC0;

  // size bytes with a complete header (branch, logo, title of up to 12
  // characters, 4-character game code, maker "01", fixed byte, checksum);
  // the rest reads 0xFF.
  RomCartridge(std::uint32_t size, std::string_view title, std::string_view gameCode);
  // An image taken as it is (odd sizes are padded with 0xFF to a halfword).
  explicit RomCartridge(std::vector<std::uint8_t> image);

  // Header bytes 0x00-0xBF for the given title and game code.
  static std::vector<std::uint8_t> MakeHeader(std::string_view title, std::string_view gameCode);
  static std::uint8_t HeaderChecksum(std::span<const std::uint8_t> header);

  std::uint32_t size() const { return static_cast<std::uint32_t>(image_.size()); }
  std::vector<std::uint8_t>& bytes() { return image_; }
  const std::vector<std::uint8_t>& bytes() const { return image_; }

  std::uint16_t Read16(std::uint32_t offset) override;
  void Write16(std::uint32_t, std::uint16_t) override {}

 private:
  std::vector<std::uint8_t> image_;
};

}  // namespace zorbly::sim
