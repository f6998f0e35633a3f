#include "core/console/cartridge_map.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/console/save_transfer.h"
#include "remote_protocol.h"

namespace zorbly::console {
namespace {

constexpr std::uint32_t kCartridgeSpace = 0x08000000;
constexpr std::uint32_t kStep = 0x8000;
constexpr std::uint32_t kLogoOffset = 4;
constexpr std::uint32_t kHeaderBytes = 0xC0;
constexpr std::uint32_t kTitleOffset = 0xA0;
constexpr std::uint32_t kChecksumOffset = 0xBD;
// The first 16 bytes of the logo every cartridge header carries at offset 4.
constexpr std::array<std::uint8_t, 16> kLogoStart = {0x24, 0xFF, 0xAE, 0x51, 0x69, 0x9A, 0xA2, 0x21,
                                                     0x3D, 0x84, 0x82, 0x0A, 0x84, 0xE4, 0x09, 0xAD};

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

std::string Size(std::uint32_t bytes) {
  char text[32];
  if (bytes >= 0x100000 && bytes % 0x100000 == 0) {
    std::snprintf(text, sizeof text, "%u MB", bytes / 0x100000);
  } else if (bytes >= 0x400 && bytes % 0x400 == 0) {
    std::snprintf(text, sizeof text, "%u KB", bytes / 0x400);
  } else {
    std::snprintf(text, sizeof text, "%u bytes", bytes);
  }
  return text;
}

bool HeaderChecksumGood(const std::array<std::uint8_t, kHeaderBytes>& header) {
  std::uint8_t sum = 0;
  for (std::uint32_t i = kTitleOffset; i < kChecksumOffset; ++i) sum = static_cast<std::uint8_t>(sum - header[i]);
  return static_cast<std::uint8_t>(sum - 0x19) == header[kChecksumOffset];
}

std::string Printable(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count && bytes[i] != 0; ++i) {
    text.push_back(bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '?');
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

const char* CartKindName(std::uint32_t kind) {
  switch (kind) {
    case protocol::kCartNone: return "nothing recognised";
    case protocol::kCartRom: return "ROM cartridge";
    case protocol::kCartIntelSingle: return "flash, one chip (block-command set)";
    case protocol::kCartIntelPair: return "flash, chip pair (block-command set)";
    case protocol::kCartSharp: return "flash, one chip with parameter blocks";
    case protocol::kCartCommandSet1M: return "flash 1 MB, command-sequence chip";
    case protocol::kCartCommandSet2M: return "flash 2 MB, command-sequence chip";
    case protocol::kCartIntelBottomSingle: return "flash, one chip with bottom parameter blocks";
    case protocol::kCartIntelParamPair: return "flash, chip pairs with parameter blocks";
    case protocol::kCartPagePair: return "flash, chip pairs with page programming";
    default: return "unknown";
  }
}

CableStatus ScanCartridge(LoaderCalls& calls, CartridgeMap& map) {
  map.images.clear();
  if (CableStatus s = calls.MapperInfo(map.mapperPresent); s != CableStatus::kOk) return s;
  map.freeBytes = 0;
  if (map.cart.kind >= protocol::kCartIntelSingle) {
    if (CableStatus s = calls.FreeSpace(map.freeBytes); s != CableStatus::kOk) return s;
  }
  const std::uint32_t capacity = map.cart.capacity;
  std::uint32_t offset = 0;
  while (capacity >= kHeaderBytes && offset <= capacity - kHeaderBytes) {
    // The loader looks for the logo at every step; each hit's header is read
    // and its checksum decides.
    std::uint32_t found = 0;
    if (CableStatus s = calls.FindSlot(kCartridgeSpace + offset + kLogoOffset, capacity - offset - kLogoOffset, kStep,
                                       kLogoStart, found);
        s != CableStatus::kOk) {
      return s;
    }
    if (found == 0) break;
    const std::uint32_t start = found - kLogoOffset;
    std::array<std::uint8_t, kHeaderBytes> header{};
    if (CableStatus s = calls.ReadMemory(start, header); s != CableStatus::kOk) return s;
    if (HeaderChecksumGood(header)) {
      FoundImage image;
      image.address = start;
      image.title = Printable(header.data() + kTitleOffset, 12);
      image.gameCode = Printable(header.data() + kTitleOffset + 12, 4);
      map.images.push_back(image);
    }
    offset = start - kCartridgeSpace + kStep;
  }
  const std::uint32_t usedEnd = kCartridgeSpace + capacity - std::min(map.freeBytes, capacity);
  for (std::size_t i = 0; i < map.images.size(); ++i) {
    const std::uint32_t end = i + 1 < map.images.size() ? map.images[i + 1].address
                                                        : std::max(usedEnd, map.images[i].address);
    map.images[i].bytes = end - map.images[i].address;
  }
  return CableStatus::kOk;
}

std::string FormatCartridgeMap(const CartridgeMap& map) {
  std::string text = "Cartridge: kind " + std::to_string(map.cart.kind) + " (" + CartKindName(map.cart.kind) + ")";
  if (map.cart.capacity != 0) text += ", " + Size(map.cart.capacity);
  text += "\n";
  text += "Erase block: " + (map.cart.blockSize != 0 ? Size(map.cart.blockSize) : std::string("none")) + "\n";
  text += std::string("Mapper: ") + (map.mapperPresent ? "present" : "none") + "\n";
  text += "Save: " + std::string(SaveTypeName(map.saveType)) + " (type " + std::to_string(map.saveType) + ")\n";
  if (map.cart.kind >= protocol::kCartIntelSingle) {
    text += "Free at the end: " + Size(map.freeBytes);
    if (map.freeBytes != 0) text += " from " + Hex(kCartridgeSpace + map.cart.capacity - map.freeBytes);
    text += "\n";
  }
  if (map.images.empty()) {
    text += "Images: none found\n";
    return text;
  }
  text += "Images:\n";
  for (const FoundImage& image : map.images) {
    char line[128];
    std::snprintf(line, sizeof line, "  %s  %-12s  %-4s  %s\n", Hex(image.address).c_str(), image.title.c_str(),
                  image.gameCode.c_str(), Size(image.bytes).c_str());
    text += line;
  }
  return text;
}

}  // namespace zorbly::console

namespace zorbly::console {
namespace {

// 3x5 capitals, digits and a few signs, row by row.
struct Glyph {
  char c;
  const char* rows;
};
constexpr Glyph kFont[] = {
    {'0', "111101101101111"}, {'1', "010110010010111"}, {'2', "111001111100111"}, {'3', "111001111001111"},
    {'4', "101101111001001"}, {'5', "111100111001111"}, {'6', "111100111101111"}, {'7', "111001001001001"},
    {'8', "111101111101111"}, {'9', "111101111001111"}, {'A', "010101111101101"}, {'B', "110101110101110"},
    {'C', "011100100100011"}, {'D', "110101101101110"}, {'E', "111100110100111"}, {'F', "111100110100100"},
    {'G', "011100101101011"}, {'H', "101101111101101"}, {'I', "111010010010111"}, {'J', "001001001101010"},
    {'K', "101101110101101"}, {'L', "100100100100111"}, {'M', "101111111101101"}, {'N', "110101101101101"},
    {'O', "010101101101010"}, {'P', "110101110100100"}, {'Q', "010101101110011"}, {'R', "110101110101101"},
    {'S', "011100010001110"}, {'T', "111010010010010"}, {'U', "101101101101111"}, {'V', "101101101101010"},
    {'W', "101101111111101"}, {'X', "101101010101101"}, {'Y', "101101010010010"}, {'Z', "111001010100111"},
    {'-', "000000111000000"}, {'.', "000000000000010"}, {':', "000010000010000"}, {'_', "000000000000111"},
    {'/', "001001010100100"}, {'?', "111001010000010"},
};
constexpr int kScale = 2;
constexpr int kGlyphWidth = 4 * kScale;  // 3 columns and a gap
constexpr int kRowBytes = 0x100000;
constexpr int kBarWidth = 512;            // 2 KB per pixel
constexpr int kMargin = 8 * kGlyphWidth + 8;
constexpr int kRowHeight = 16;
constexpr int kHeaderHeight = 20;

struct Colour {
  std::uint8_t r, g, b;
};
constexpr Colour kBackground{255, 255, 255};
constexpr Colour kText{0, 0, 0};
constexpr Colour kErased{215, 215, 215};
constexpr Colour kUsed{110, 110, 110};
constexpr Colour kImageColours[] = {{40, 110, 200}, {210, 90, 40}, {50, 160, 80}, {150, 70, 170}, {200, 160, 30},
                                    {30, 150, 160}};

class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height), rgb_(static_cast<std::size_t>(width * height * 3)) {
    Fill(0, 0, width, height, kBackground);
  }
  void Fill(int x0, int y0, int x1, int y1, Colour c) {
    for (int y = std::max(0, y0); y < std::min(height_, y1); ++y) {
      for (int x = std::max(0, x0); x < std::min(width_, x1); ++x) {
        std::uint8_t* p = &rgb_[static_cast<std::size_t>((y * width_ + x) * 3)];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
      }
    }
  }
  // Text clipped at `limit` on the right.
  void Text(int x, int y, const std::string& text, Colour c, int limit) {
    for (char ch : text) {
      const char upper = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
      if (x + 3 * kScale > limit) return;
      for (const Glyph& glyph : kFont) {
        if (glyph.c != upper) continue;
        for (int row = 0; row < 5; ++row) {
          for (int col = 0; col < 3; ++col) {
            if (glyph.rows[row * 3 + col] == '1') {
              Fill(x + col * kScale, y + row * kScale, x + (col + 1) * kScale, y + (row + 1) * kScale, c);
            }
          }
        }
      }
      x += kGlyphWidth;
    }
  }
  MapPicture Take() { return {width_, height_, std::move(rgb_)}; }

 private:
  int width_, height_;
  std::vector<std::uint8_t> rgb_;
};

std::string HexDigits(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

}  // namespace

MapPicture DrawCartridgeMap(const CartridgeMap& map) {
  const std::uint32_t capacity = map.cart.capacity;
  const int rows = capacity == 0 ? 1 : static_cast<int>((capacity + kRowBytes - 1) / kRowBytes);
  std::string header = "KIND " + std::to_string(map.cart.kind) + "  " + Size(capacity) + "  FREE " +
                       Size(std::min(map.freeBytes, capacity)) + "  SAVE TYPE " + std::to_string(map.saveType);
  if (capacity == 0) header = "NO CARTRIDGE SPACE RECOGNISED";
  Canvas picture(kMargin + kBarWidth + 4, kHeaderHeight + rows * kRowHeight + 4);
  picture.Text(4, 4, header, kText, kMargin + kBarWidth);
  const std::uint32_t freeStart = capacity - std::min(map.freeBytes, capacity);
  // Byte offset -> (row, x).
  auto paint = [&](std::uint32_t from, std::uint32_t to, Colour c) {
    for (std::uint32_t at = from; at < to;) {
      const int row = static_cast<int>(at / kRowBytes);
      const std::uint32_t rowEnd = std::min<std::uint32_t>((at / kRowBytes + 1) * kRowBytes, to);
      const int x0 = kMargin + static_cast<int>((at % kRowBytes) * kBarWidth / kRowBytes);
      const int x1 = kMargin + static_cast<int>(((rowEnd - 1) % kRowBytes) * kBarWidth / kRowBytes) + 1;
      const int y = kHeaderHeight + row * kRowHeight;
      picture.Fill(x0, y, x1, y + kRowHeight - 2, c);
      at = rowEnd;
    }
  };
  for (int row = 0; row < rows; ++row) {
    picture.Text(4, kHeaderHeight + row * kRowHeight + 2, HexDigits(0x08000000u + static_cast<std::uint32_t>(row) * kRowBytes),
                 kText, kMargin);
  }
  if (capacity != 0) {
    paint(0, freeStart, kUsed);
    paint(freeStart, capacity, kErased);
  }
  for (std::size_t i = 0; i < map.images.size(); ++i) {
    const FoundImage& image = map.images[i];
    const std::uint32_t from = image.address - 0x08000000u;
    const std::uint32_t to = std::min(capacity, from + std::max<std::uint32_t>(image.bytes, 1));
    const Colour colour = kImageColours[i % std::size(kImageColours)];
    paint(from, to, colour);
  }
  // Labels after the colours, so a later image's bar does not cover a name.
  for (const FoundImage& image : map.images) {
    const std::uint32_t from = image.address - 0x08000000u;
    const int row = static_cast<int>(from / kRowBytes);
    const int x = kMargin + static_cast<int>((from % kRowBytes) * kBarWidth / kRowBytes) + 2;
    const std::string label = image.title.empty() ? image.gameCode : image.title;
    picture.Text(x, kHeaderHeight + row * kRowHeight + 2, label, {255, 255, 255}, kMargin + kBarWidth);
  }
  return picture.Take();
}

}  // namespace zorbly::console
