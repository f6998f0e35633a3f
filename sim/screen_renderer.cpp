#include "sim/screen_renderer.h"

#include <array>
#include <optional>

#include "sim/console.h"

namespace zorbly::sim {
namespace {

constexpr std::uint16_t kForcedBlank = 0x0080;
constexpr std::uint32_t kBgVramSize = 0x10000;  // tiles and maps of the text modes

struct Layer {
  int bg;
  std::uint16_t control;
  std::uint16_t hofs;
  std::uint16_t vofs;
};

class TextBackground {
 public:
  TextBackground(const Layer& layer, const std::vector<std::uint8_t>& vram) : layer_(layer), vram_(vram) {
    static constexpr int kWidths[4] = {256, 512, 256, 512};
    static constexpr int kHeights[4] = {256, 256, 512, 512};
    const int size = (layer.control >> 14) & 3;
    width_ = kWidths[size];
    height_ = kHeights[size];
    charBase_ = ((layer.control >> 2) & 3) * 0x4000u;
    screenBase_ = ((layer.control >> 8) & 0x1F) * 0x800u;
    eightBit_ = (layer.control & 0x0080) != 0;
  }

  // Palette index of the pixel, or nothing where the layer is transparent.
  std::optional<std::uint16_t> At(int x, int y) const {
    const int sx = (x + (layer_.hofs & 0x1FF)) & (width_ - 1);
    const int sy = (y + (layer_.vofs & 0x1FF)) & (height_ - 1);
    const int tx = sx / 8;
    const int ty = sy / 8;
    const int block = (tx >> 5) + (ty >> 5) * (width_ == 512 ? 2 : 1);
    const std::uint32_t entryAddress = screenBase_ + block * 0x800u + ((ty & 31) * 32 + (tx & 31)) * 2u;
    if (entryAddress + 1 >= kBgVramSize) return std::nullopt;
    const std::uint16_t entry = static_cast<std::uint16_t>(vram_[entryAddress] | (vram_[entryAddress + 1] << 8));
    const std::uint32_t tile = entry & 0x3FF;
    int px = sx & 7;
    int py = sy & 7;
    if (entry & 0x0400) px = 7 - px;
    if (entry & 0x0800) py = 7 - py;
    if (eightBit_) {
      const std::uint32_t address = charBase_ + tile * 64 + py * 8 + px;
      if (address >= kBgVramSize) return std::nullopt;
      const std::uint8_t index = vram_[address];
      if (index == 0) return std::nullopt;
      return index;
    }
    const std::uint32_t address = charBase_ + tile * 32 + py * 4 + px / 2;
    if (address >= kBgVramSize) return std::nullopt;
    const std::uint8_t nibble = (px & 1) ? vram_[address] >> 4 : vram_[address] & 0x0F;
    if (nibble == 0) return std::nullopt;
    return static_cast<std::uint16_t>((entry >> 12) * 16 + nibble);
  }

 private:
  Layer layer_;
  const std::vector<std::uint8_t>& vram_;
  int width_ = 256;
  int height_ = 256;
  std::uint32_t charBase_ = 0;
  std::uint32_t screenBase_ = 0;
  bool eightBit_ = false;
};

}  // namespace

std::uint32_t ColourToRgb(std::uint16_t colour) {
  const auto expand = [](std::uint32_t five) { return (five << 3) | (five >> 2); };
  return (expand(colour & 31) << 16) | (expand((colour >> 5) & 31) << 8) | expand((colour >> 10) & 31);
}

std::uint32_t Frame::Pixel(int x, int y) const {
  const std::size_t at = (static_cast<std::size_t>(y) * kWidth + x) * 3;
  return (std::uint32_t{rgb[at]} << 16) | (std::uint32_t{rgb[at + 1]} << 8) | rgb[at + 2];
}

Frame RenderScreen(Console& console) {
  const DisplayRegisters& display = console.io().display();
  const std::vector<std::uint8_t> paletteBytes = console.ReadBytes(Console::kPalette, 512);
  const std::vector<std::uint8_t> vram = console.ReadBytes(Console::kVram, kBgVramSize);
  std::array<std::uint32_t, 256> palette{};
  for (int i = 0; i < 256; ++i) {
    palette[i] = ColourToRgb(static_cast<std::uint16_t>(paletteBytes[2 * i] | (paletteBytes[2 * i + 1] << 8)));
  }

  Frame frame;
  frame.rgb.resize(static_cast<std::size_t>(Frame::kWidth) * Frame::kHeight * 3);
  const std::uint16_t dispcnt = display.DISPCNT();
  const bool blank = (dispcnt & kForcedBlank) != 0;

  // Front to back: lower priority value first, then lower BG number.
  std::vector<TextBackground> layers;
  if (!blank && (dispcnt & 7) == 0) {
    for (int priority = 0; priority < 4; ++priority) {
      for (int bg = 0; bg < 4; ++bg) {
        const std::uint16_t control = display.BGCNT(bg);
        if ((dispcnt & (0x0100 << bg)) && (control & 3) == priority) {
          layers.emplace_back(Layer{bg, control, display.BGHOFS(bg), display.BGVOFS(bg)}, vram);
        }
      }
    }
  }

  for (int y = 0; y < Frame::kHeight; ++y) {
    for (int x = 0; x < Frame::kWidth; ++x) {
      // Forced blank shows white; otherwise the backdrop is palette entry 0.
      std::uint32_t rgb = blank ? 0xFFFFFF : palette[0];
      for (const TextBackground& layer : layers) {
        if (const auto index = layer.At(x, y)) {
          rgb = palette[*index];
          break;
        }
      }
      std::uint8_t* out = &frame.rgb[(static_cast<std::size_t>(y) * Frame::kWidth + x) * 3];
      out[0] = static_cast<std::uint8_t>(rgb >> 16);
      out[1] = static_cast<std::uint8_t>(rgb >> 8);
      out[2] = static_cast<std::uint8_t>(rgb);
    }
  }
  return frame;
}

}  // namespace zorbly::sim
