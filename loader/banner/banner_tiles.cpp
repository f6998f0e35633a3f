// Converts the 232x72 banner picture (binary PPM) into what the loader's
// start-up copies to the console: a 256-entry BGR555 palette (512 bytes, entry
// 255 white) and 261 tiles of 8x8 pixels at 8 bits per pixel, tile rows left
// to right, top to bottom. Optionally writes a PNG of the converted result.
//
//   zorbly_banner_tiles IN.ppm PALETTE.bin TILES.bin [PREVIEW.png]
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tools/png/png_file.h"

namespace {

constexpr int kWidth = 232;
constexpr int kHeight = 72;
constexpr std::uint16_t kWhite = 0x7FFF;
constexpr int kWhiteIndex = 255;
constexpr int kColourSlots = 255;  // every entry but the white one

int Red(std::uint16_t c) { return c & 31; }
int Green(std::uint16_t c) { return (c >> 5) & 31; }
int Blue(std::uint16_t c) { return (c >> 10) & 31; }
std::uint16_t Bgr555(int r, int g, int b) { return static_cast<std::uint16_t>(r | g << 5 | b << 10); }
int To5(int v8) { return (v8 * 31 + 127) / 255; }

bool ReadPpm(const char* path, std::vector<std::uint8_t>& rgb) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxValue = 0;
  if (!(in >> magic >> width >> height >> maxValue) || magic != "P6" || width != kWidth || height != kHeight ||
      maxValue != 255) {
    return false;
  }
  in.get();  // the single whitespace before the pixels
  rgb.resize(static_cast<std::size_t>(width) * height * 3);
  in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  return static_cast<bool>(in);
}

struct Entry {
  std::uint16_t colour;
  std::uint32_t count;
};

// Median cut over the colour histogram: split the box with the widest
// channel at its weighted median until there are enough boxes.
std::vector<std::uint16_t> MedianCut(std::vector<Entry> entries, int slots) {
  std::vector<std::vector<Entry>> boxes = {std::move(entries)};
  auto channel = [](const Entry& e, int which) {
    return which == 0 ? Red(e.colour) : which == 1 ? Green(e.colour) : Blue(e.colour);
  };
  while (static_cast<int>(boxes.size()) < slots) {
    int best = -1, bestChannel = 0, bestRange = 0;
    for (int i = 0; i < static_cast<int>(boxes.size()); ++i) {
      if (boxes[i].size() < 2) {
        continue;
      }
      for (int ch = 0; ch < 3; ++ch) {
        auto [lo, hi] = std::minmax_element(boxes[i].begin(), boxes[i].end(), [&](const Entry& a, const Entry& b) {
          return channel(a, ch) < channel(b, ch);
        });
        const int range = channel(*hi, ch) - channel(*lo, ch);
        if (range > bestRange) {
          best = i, bestChannel = ch, bestRange = range;
        }
      }
    }
    if (best < 0) {
      break;
    }
    std::vector<Entry>& box = boxes[best];
    std::sort(box.begin(), box.end(),
              [&](const Entry& a, const Entry& b) { return channel(a, bestChannel) < channel(b, bestChannel); });
    std::uint64_t total = 0;
    for (const Entry& e : box) total += e.count;
    std::uint64_t running = 0;
    std::size_t cut = 1;
    for (; cut < box.size() - 1; ++cut) {
      running += box[cut - 1].count;
      if (running * 2 >= total) break;
    }
    std::vector<Entry> upper(box.begin() + static_cast<std::ptrdiff_t>(cut), box.end());
    box.resize(cut);
    boxes.push_back(std::move(upper));
  }
  std::vector<std::uint16_t> palette;
  for (const auto& box : boxes) {
    std::uint64_t r = 0, g = 0, b = 0, n = 0;
    for (const Entry& e : box) {
      r += static_cast<std::uint64_t>(Red(e.colour)) * e.count;
      g += static_cast<std::uint64_t>(Green(e.colour)) * e.count;
      b += static_cast<std::uint64_t>(Blue(e.colour)) * e.count;
      n += e.count;
    }
    palette.push_back(Bgr555(static_cast<int>((r + n / 2) / n), static_cast<int>((g + n / 2) / n),
                             static_cast<int>((b + n / 2) / n)));
  }
  return palette;
}

int Nearest(const std::vector<std::uint16_t>& palette, std::uint16_t colour) {
  int best = 0, bestDistance = 1 << 30;
  for (int i = 0; i < static_cast<int>(palette.size()); ++i) {
    const int dr = Red(palette[i]) - Red(colour), dg = Green(palette[i]) - Green(colour),
              db = Blue(palette[i]) - Blue(colour);
    const int distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
    if (distance < bestDistance) {
      best = i, bestDistance = distance;
    }
  }
  return best;
}

bool WriteBytes(const char* path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: %s IN.ppm PALETTE.bin TILES.bin [PREVIEW.png]\n", argv[0]);
    return 2;
  }
  std::vector<std::uint8_t> rgb;
  if (!ReadPpm(argv[1], rgb)) {
    std::fprintf(stderr, "error: %s is not a %dx%d binary PPM with 8-bit channels\n", argv[1], kWidth, kHeight);
    return 1;
  }
  std::vector<std::uint16_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
  std::map<std::uint16_t, std::uint32_t> histogram;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = Bgr555(To5(rgb[i * 3]), To5(rgb[i * 3 + 1]), To5(rgb[i * 3 + 2]));
    if (pixels[i] != kWhite) {
      ++histogram[pixels[i]];
    }
  }
  std::vector<Entry> entries;
  for (const auto& [colour, count] : histogram) entries.push_back({colour, count});
  std::vector<std::uint16_t> palette =
      static_cast<int>(entries.size()) <= kColourSlots ? std::vector<std::uint16_t>{} : MedianCut(entries, kColourSlots);
  if (palette.empty()) {
    for (const Entry& e : entries) palette.push_back(e.colour);
  }

  std::array<std::uint16_t, 256> fullPalette{};
  std::copy(palette.begin(), palette.end(), fullPalette.begin());
  fullPalette[kWhiteIndex] = kWhite;
  std::map<std::uint16_t, std::uint8_t> indexOf;
  std::vector<std::uint8_t> indices(pixels.size());
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    if (pixels[i] == kWhite) {
      indices[i] = kWhiteIndex;
      continue;
    }
    auto found = indexOf.find(pixels[i]);
    if (found == indexOf.end()) {
      found = indexOf.emplace(pixels[i], static_cast<std::uint8_t>(Nearest(palette, pixels[i]))).first;
    }
    indices[i] = found->second;
  }

  std::vector<std::uint8_t> paletteBytes;
  for (std::uint16_t c : fullPalette) {
    paletteBytes.push_back(static_cast<std::uint8_t>(c));
    paletteBytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  std::vector<std::uint8_t> tiles;
  for (int tileRow = 0; tileRow < kHeight / 8; ++tileRow) {
    for (int tileColumn = 0; tileColumn < kWidth / 8; ++tileColumn) {
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          tiles.push_back(indices[static_cast<std::size_t>(tileRow * 8 + y) * kWidth + tileColumn * 8 + x]);
        }
      }
    }
  }
  if (!WriteBytes(argv[2], paletteBytes) || !WriteBytes(argv[3], tiles)) {
    std::fprintf(stderr, "error: cannot write the palette or the tiles\n");
    return 1;
  }
  if (argc == 5) {
    std::vector<std::uint8_t> preview;
    for (std::uint8_t index : indices) {
      const std::uint16_t c = fullPalette[index];
      for (int v : {Red(c), Green(c), Blue(c)}) preview.push_back(static_cast<std::uint8_t>(v << 3 | v >> 2));
    }
    if (!zorbly::png::WritePngFile(argv[4], kWidth, kHeight, preview)) {
      std::fprintf(stderr, "error: cannot write %s\n", argv[4]);
      return 1;
    }
  }
  std::printf("banner: %zu colours in the picture, %zu palette entries used\n", histogram.size() + 1,
              palette.size() + 1);
  return 0;
}
