// The cartridge map as a picture a person reads without the manual.
#include <algorithm>
#include <cstdio>
#include <string>

#include "core/console/cartridge_map.h"
#include "core/console/hex_word.h"
#include "core/console/map_font.h"
#include "core/console/save_transfer.h"
#include "remote_protocol.h"

namespace zorbly::console {
namespace {

constexpr std::uint32_t kCartStart = 0x08000000;
constexpr std::uint32_t kRowBytes = 0x100000;
// The cartridge-flash save area: the last MB of the 32 MB space.
constexpr std::uint32_t kSaveAreaOffset = 0x01F00000;
constexpr std::uint32_t kSaveAreaBytes = 0x100000;

constexpr int kScale = 2;
constexpr int kAdvance = (kMapGlyphWidth + 1) * kScale;
constexpr int kTextHeight = kMapGlyphHeight * kScale;
constexpr int kLineHeight = kTextHeight + 8;
constexpr int kPad = 12;
constexpr int kBarWidth = 1024;  // 1 KB per pixel
constexpr int kBarHeight = 22;
constexpr int kRowHeight = kBarHeight + 6;
constexpr int kAddressWidth = 10 * kAdvance + 12;
constexpr int kBarLeft = kPad + kAddressWidth;
constexpr int kWidth = kBarLeft + kBarWidth + kPad;

struct Colour {
  std::uint8_t r, g, b;
};
constexpr Colour kBackground{255, 255, 255};
constexpr Colour kText{20, 20, 20};
constexpr Colour kDimText{90, 90, 90};
constexpr Colour kUnknown{88, 88, 88};
constexpr Colour kErased{228, 228, 228};
constexpr Colour kFrame{150, 150, 150};
constexpr Colour kSaveArea{236, 170, 20};
constexpr Colour kSaveHatch{150, 95, 0};
constexpr Colour kWrong{200, 30, 30};
// Distinct, dark enough for white labels or light enough for black ones.
constexpr Colour kImageColours[] = {{31, 100, 190}, {220, 110, 30}, {40, 150, 70},  {160, 60, 170},
                                    {230, 200, 50}, {20, 160, 170}, {190, 40, 90},  {120, 170, 40}};

Colour LabelColourOn(Colour c) {
  const int luminance = (299 * c.r + 587 * c.g + 114 * c.b) / 1000;
  return luminance > 150 ? Colour{0, 0, 0} : Colour{255, 255, 255};
}

class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height), rgb_(static_cast<std::size_t>(width * height * 3)) {
    Fill(0, 0, width, height, kBackground);
  }
  void Fill(int x0, int y0, int x1, int y1, Colour c) {
    for (int y = std::max(0, y0); y < std::min(height_, y1); ++y) {
      for (int x = std::max(0, x0); x < std::min(width_, x1); ++x) Put(x, y, c);
    }
  }
  void Frame(int x0, int y0, int x1, int y1, Colour c) {
    Fill(x0, y0, x1, y0 + 1, c);
    Fill(x0, y1 - 1, x1, y1, c);
    Fill(x0, y0, x0 + 1, y1, c);
    Fill(x1 - 1, y0, x1, y1, c);
  }
  void Hatch(int x0, int y0, int x1, int y1, Colour c) {
    for (int y = std::max(0, y0); y < std::min(height_, y1); ++y) {
      for (int x = std::max(0, x0); x < std::min(width_, x1); ++x) {
        if ((x + y) % 8 < 2) Put(x, y, c);
      }
    }
  }
  // Text clipped at `limit` on the right; returns where it ended.
  int Text(int x, int y, const std::string& text, Colour c, int limit = 1 << 30) {
    for (char ch : text) {
      if (x + kMapGlyphWidth * kScale > limit) break;
      const std::uint16_t* glyph = MapFontGlyph(ch);
      for (int col = 0; col < kMapGlyphWidth; ++col) {
        for (int row = 0; row < kMapGlyphHeight + kMapGlyphDescent; ++row) {
          if ((glyph[col] >> row) & 1) {
            Fill(x + col * kScale, y + row * kScale, x + (col + 1) * kScale, y + (row + 1) * kScale, c);
          }
        }
      }
      x += kAdvance;
    }
    return x;
  }
  MapPicture Take() { return {width_, height_, std::move(rgb_)}; }

 private:
  void Put(int x, int y, Colour c) {
    std::uint8_t* p = &rgb_[static_cast<std::size_t>((y * width_ + x) * 3)];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
  }
  int width_, height_;
  std::vector<std::uint8_t> rgb_;
};


int TextWidth(const std::string& text) { return static_cast<int>(text.size()) * kAdvance; }

// Where a cartridge offset lands: its row and its x within the bar.
int RowOf(std::uint32_t offset) { return static_cast<int>(offset / kRowBytes); }
int XOf(std::uint32_t offset) {
  return kBarLeft + static_cast<int>(std::uint64_t{offset % kRowBytes} * kBarWidth / kRowBytes);
}

std::string ImageName(const FoundImage& image) {
  if (!image.title.empty()) return image.title;
  if (!image.gameCode.empty()) return image.gameCode;
  return "(untitled)";
}

std::string ImageLine(const FoundImage& image) {
  std::string line = HexWord(image.address) + "  " + ImageName(image);
  line.resize(std::max<std::size_t>(line.size(), 26), ' ');
  line += "  " + ReadableSize(image.bytes);
  if (image.length == ImageLength::kEntries) {
    line += ", " + std::to_string(image.entries) + (image.entries == 1 ? " ROM" : " ROMs");
  }
  if (!image.complementGood()) line += "  header check WRONG";
  return line;
}

}  // namespace

MapPicture DrawCartridgeMap(const CartridgeMap& map) {
  const std::uint32_t capacity = map.cart.capacity;
  const bool saveArea = map.saveType == protocol::kSaveCartFlash;
  // The save area lies in the cartridge space's last MB, which a smaller
  // cartridge does not reach: it gets a row of its own then.
  const int cartRows = capacity == 0 ? 0 : static_cast<int>((capacity + kRowBytes - 1) / kRowBytes);
  const bool saveRowApart = saveArea && capacity <= kSaveAreaOffset;
  const int rows = cartRows + (saveRowApart ? 1 : 0);
  const int legendTop = kPad + 2 * kLineHeight + 4;
  const int scaleTop = legendTop + kLineHeight + 8;
  const int rowsTop = scaleTop + kLineHeight;
  const int listTop = rowsTop + rows * kRowHeight + (saveRowApart ? kRowHeight / 2 : 0) + 12;
  const int listLines = map.images.empty() ? 1 : static_cast<int>(map.images.size()) + 1;
  const int height = (rows == 0 ? legendTop + kLineHeight : listTop + listLines * kLineHeight) + kPad;
  Canvas picture(kWidth, height);

  // Heading: what the slot holds, its save and its free space.
  std::string heading;
  if (map.cart.kind == protocol::kCartNone) {
    heading = "No cartridge recognised in the slot";
  } else {
    heading = "Cartridge: " + std::string(CartKindName(map.cart.kind)) + ", " + ReadableSize(capacity);
    if (map.cart.blockSize != 0) heading += ", erase blocks of " + ReadableSize(map.cart.blockSize);
  }
  picture.Text(kPad, kPad, heading, kText, kWidth - kPad);
  std::string second = "Save: " + std::string(SaveTypeName(map.saveType));
  if (map.cart.kind >= protocol::kCartIntelSingle) {
    const std::uint32_t free = std::min(map.freeBytes, capacity);
    second += "    Free: " + ReadableSize(free) + " of " + ReadableSize(capacity);
    if (capacity != 0) second += " (" + std::to_string(std::uint64_t{free} * 100 / capacity) + "%)";
    if (free != 0) second += " from " + HexWord(kCartStart + map.UsedEnd());
  }
  second += map.images.empty() ? "    Images: none" : "    Images: " + std::to_string(map.images.size());
  picture.Text(kPad, kPad + kLineHeight, second, kText, kWidth - kPad);

  if (rows == 0) {
    picture.Text(kPad, legendTop, "Nothing to draw: no cartridge space answered.", kDimText);
    return picture.Take();
  }
  // Legend.
  int x = kPad;
  auto swatch = [&](Colour c, bool hatch, const std::string& label) {
    const int y = legendTop;
    picture.Fill(x, y, x + 28, y + kTextHeight, c);
    if (hatch) picture.Hatch(x, y, x + 28, y + kTextHeight, kSaveHatch);
    picture.Frame(x, y, x + 28, y + kTextHeight, kFrame);
    x = picture.Text(x + 36, y, label, kText) + 24;
  };
  for (int i = 0; i < 3; ++i) picture.Fill(x + 10 * i, legendTop, x + 10 * (i + 1), legendTop + kTextHeight, kImageColours[i]);
  picture.Frame(x, legendTop, x + 30, legendTop + kTextHeight, kFrame);
  x = picture.Text(x + 38, legendTop, "image (one colour each)", kText) + 24;
  swatch(kUnknown, false, "unknown data");
  swatch(kErased, false, "erased (reads 0xFF)");
  swatch(kSaveArea, true, "save area");

  // The scale over the bars.
  for (std::uint32_t step = 0; step < kRowBytes; step += kRowBytes / 4) {
    const int tick = XOf(step);
    const std::string label = step == 0 ? "+0" : "+" + ReadableSize(step);
    picture.Text(tick + 2, scaleTop, label, kDimText);
    picture.Fill(tick, scaleTop, tick + 1, rowsTop - 2, kFrame);
  }

  auto rowTop = [&](int row) {
    return rowsTop + row * kRowHeight + (saveRowApart && row == cartRows ? kRowHeight / 2 : 0);
  };
  // Paints [from, to) of cartridge offsets, row by row.
  auto paint = [&](std::uint32_t from, std::uint32_t to, auto&& draw) {
    for (std::uint32_t at = from; at < to;) {
      const std::uint32_t rowEnd = std::min<std::uint32_t>((at / kRowBytes + 1) * kRowBytes, to);
      const int row = saveRowApart && at >= kSaveAreaOffset ? cartRows : RowOf(at);
      const int x1 = rowEnd % kRowBytes == 0 ? kBarLeft + kBarWidth : XOf(rowEnd);
      draw(XOf(at), std::max(x1, XOf(at) + 1), rowTop(row));
      at = rowEnd;
    }
  };
  for (int row = 0; row < rows; ++row) {
    const std::uint32_t offset = saveRowApart && row == cartRows ? kSaveAreaOffset : static_cast<std::uint32_t>(row) * kRowBytes;
    picture.Text(kPad, rowTop(row) + (kBarHeight - kTextHeight) / 2, HexWord(kCartStart + offset), kText);
  }
  const std::uint32_t usedEnd = map.UsedEnd();
  paint(0, usedEnd, [&](int x0, int x1, int y) { picture.Fill(x0, y, x1, y + kBarHeight, kUnknown); });
  paint(usedEnd, capacity, [&](int x0, int x1, int y) { picture.Fill(x0, y, x1, y + kBarHeight, kErased); });
  for (const ErasedRun& run : map.erasedInside) {
    paint(run.offset, std::min(capacity, run.offset + run.bytes),
          [&](int x0, int x1, int y) { picture.Fill(x0, y, x1, y + kBarHeight, kErased); });
  }
  // A tiny image still shows: at least three pixels.
  for (std::size_t i = 0; i < map.images.size(); ++i) {
    const FoundImage& image = map.images[i];
    const std::uint32_t from = image.address - kCartStart;
    const std::uint32_t to = std::min(capacity, from + std::max<std::uint32_t>(image.bytes, 1));
    const Colour colour = kImageColours[i % std::size(kImageColours)];
    paint(from, to, [&](int x0, int x1, int y) { picture.Fill(x0, y, std::max(x1, x0 + 3), y + kBarHeight, colour); });
  }
  if (saveArea) {
    paint(kSaveAreaOffset, kSaveAreaOffset + kSaveAreaBytes, [&](int x0, int x1, int y) {
      picture.Fill(x0, y, x1, y + kBarHeight, kSaveArea);
      picture.Hatch(x0, y, x1, y + kBarHeight, kSaveHatch);
    });
  }
  for (int row = 0; row < rows; ++row) picture.Frame(kBarLeft - 1, rowTop(row) - 1, kBarLeft + kBarWidth + 1, rowTop(row) + kBarHeight + 1, kFrame);
  // Each image's start gets a dark edge, and its name on every row it
  // covers, clipped to its own extent so that no name runs into a neighbour.
  for (std::size_t i = 0; i < map.images.size(); ++i) {
    const FoundImage& image = map.images[i];
    const std::uint32_t from = image.address - kCartStart;
    const std::uint32_t to = std::min(capacity, from + std::max<std::uint32_t>(image.bytes, 1));
    const Colour label = LabelColourOn(kImageColours[i % std::size(kImageColours)]);
    // The name where it fits, else the image's number from the list below.
    const std::string name = ImageName(image);
    const std::string number = std::to_string(i + 1);
    bool first = true;
    paint(from, to, [&](int x0, int x1, int y) {
      if (first) picture.Fill(x0, y, x0 + 2, y + kBarHeight, kText);
      first = false;
      const int room = x1 - x0 - 6;
      const std::string& shown = TextWidth(name) <= room ? name : number;
      if (TextWidth(shown) <= room) picture.Text(x0 + 4, y + (kBarHeight - kTextHeight) / 2, shown, label, x1 - 2);
    });
  }
  if (saveArea) {
    paint(kSaveAreaOffset, kSaveAreaOffset + kSaveAreaBytes, [&](int x0, int x1, int y) {
      const std::string label = "save area (cartridge flash)";
      const int lx = x0 + (x1 - x0 - TextWidth(label)) / 2;
      picture.Fill(lx - 4, y + 2, lx + TextWidth(label) + 2, y + kBarHeight - 2, kBackground);
      picture.Text(lx, y + (kBarHeight - kTextHeight) / 2, label, kText, x1);
    });
  }

  // The images again as a list, each with its colour.
  if (map.images.empty()) {
    picture.Text(kPad, listTop, "No image found on the cartridge.", kText);
  } else {
    picture.Text(kPad, listTop, "Images:", kText);
    for (std::size_t i = 0; i < map.images.size(); ++i) {
      const int y = listTop + static_cast<int>(i + 1) * kLineHeight;
      const Colour colour = kImageColours[i % std::size(kImageColours)];
      picture.Fill(kPad, y, kPad + 28, y + kTextHeight, colour);
      picture.Frame(kPad, y, kPad + 28, y + kTextHeight, kFrame);
      const std::string number = std::to_string(i + 1);
      picture.Text(kPad + 40 + (2 - static_cast<int>(number.size())) * kAdvance, y, number, kText);
      picture.Text(kPad + 40 + 3 * kAdvance, y, ImageLine(map.images[i]),
                   map.images[i].complementGood() ? kText : kWrong);
    }
  }
  return picture.Take();
}

}  // namespace zorbly::console
