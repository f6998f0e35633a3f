// Draws the loader's banner: the product name in bold letterforms on white,
// with the "o" picked out in a warm gradient. Writes a binary PPM (the input
// of zorbly_banner_tiles) and, when asked, a PNG preview.
//
//   zorbly_banner_draw OUT.ppm [PREVIEW.png]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "glyph_shapes.h"
#include "tools/png/png_file.h"

namespace zorbly::banner {
namespace {

constexpr int kWidth = 232;
constexpr int kHeight = 72;
constexpr int kSamples = 8;  // per pixel side

struct Colour {
  double r, g, b;
};

Colour Mix(Colour a, Colour b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

constexpr Colour kWhite = {1.0, 1.0, 1.0};
constexpr Colour kInk = {0.094, 0.133, 0.227};
constexpr Colour kAccentFrom = {1.0, 0.58, 0.10};
constexpr Colour kAccentTo = {0.90, 0.19, 0.42};

struct Layer {
  Shape shape;
  Colour (*paint)(double x, double y, double left, double right);
  double left;
  double right;
};

Colour InkPaint(double, double, double, double) { return kInk; }

Colour AccentPaint(double x, double y, double left, double right) {
  // Diagonal gradient across the glyph's box.
  const double t = std::clamp(((x - left) / (right - left)) * 0.6 + (y / kHeight) * 0.4, 0.0, 1.0);
  return Mix(kAccentFrom, kAccentTo, t);
}

std::vector<Layer> LayOut() {
  const Metrics m = {.baseline = 49.5, .xHeight = 29.0, .capHeight = 40.0, .descender = 12.5, .stem = 9.0};
  using GlyphFn = double (*)(Shape&, double, const Metrics&);
  struct Letter {
    GlyphFn glyph;
    bool accent;
    double spaceAfter;
  };
  const Letter word[] = {
      {GlyphCapitalZ, false, 3.2}, {GlyphO, true, 3.0}, {GlyphR, false, 2.6},
      {GlyphB, false, 3.4},        {GlyphL, false, 3.2}, {GlyphY, false, 0.0},
  };
  // Measure once, then centre the word.
  double width = 0;
  for (const Letter& letter : word) {
    Shape scratch;
    width += letter.glyph(scratch, 0, m) + letter.spaceAfter;
  }
  std::vector<Layer> layers;
  double x = std::round((kWidth - width) / 2);
  for (const Letter& letter : word) {
    Layer layer{{}, letter.accent ? AccentPaint : InkPaint, x, x};
    const double advance = letter.glyph(layer.shape, x, m);
    layer.right = x + advance;
    layers.push_back(std::move(layer));
    x += advance + letter.spaceAfter;
  }
  return layers;
}

std::vector<std::uint8_t> Render() {
  const std::vector<Layer> layers = LayOut();
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
  for (int py = 0; py < kHeight; ++py) {
    for (int px = 0; px < kWidth; ++px) {
      Colour sum = {0, 0, 0};
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = px + (sx + 0.5) / kSamples;
          const double y = py + (sy + 0.5) / kSamples;
          Colour sample = kWhite;
          for (const Layer& layer : layers) {
            if (layer.shape.Contains(x, y)) {
              sample = layer.paint(x, y, layer.left, layer.right);
              break;
            }
          }
          sum = {sum.r + sample.r, sum.g + sample.g, sum.b + sample.b};
        }
      }
      const double n = kSamples * kSamples;
      std::uint8_t* out = &rgb[(static_cast<std::size_t>(py) * kWidth + px) * 3];
      out[0] = static_cast<std::uint8_t>(std::lround(sum.r / n * 255));
      out[1] = static_cast<std::uint8_t>(std::lround(sum.g / n * 255));
      out[2] = static_cast<std::uint8_t>(std::lround(sum.b / n * 255));
    }
  }
  return rgb;
}

}  // namespace
}  // namespace zorbly::banner

int main(int argc, char** argv) {
  using namespace zorbly::banner;
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s OUT.ppm [PREVIEW.png]\n", argv[0]);
    return 2;
  }
  const std::vector<std::uint8_t> rgb = Render();
  std::ofstream ppm(argv[1], std::ios::binary | std::ios::trunc);
  ppm << "P6\n" << kWidth << ' ' << kHeight << "\n255\n";
  ppm.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  if (!ppm) {
    std::fprintf(stderr, "error: cannot write %s\n", argv[1]);
    return 1;
  }
  if (argc == 3 && !zorbly::png::WritePngFile(argv[2], kWidth, kHeight, rgb)) {
    std::fprintf(stderr, "error: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
