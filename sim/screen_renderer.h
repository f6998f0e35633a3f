#pragma once
// Draws what the console would show: the tiled background modes' text
// layers (mode 0, BG0-BG3, 4- and 8-bit tiles, scrolling, all map sizes)
// over the backdrop colour. Sprites and the bitmap modes are not modelled;
// they show the backdrop.

#include <cstdint>
#include <span>
#include <vector>

namespace zorbly::sim {

class Console;

struct Frame {
  static constexpr int kWidth = 240;
  static constexpr int kHeight = 160;
  std::vector<std::uint8_t> rgb;  // kWidth * kHeight pixels, 3 bytes each, row by row

  std::uint32_t Pixel(int x, int y) const;  // 0xRRGGBB
};

// BGR555 (bits 0-4 red, 5-9 green, 10-14 blue) to 0xRRGGBB.
std::uint32_t ColourToRgb(std::uint16_t colour);

Frame RenderScreen(Console& console);

}  // namespace zorbly::sim
