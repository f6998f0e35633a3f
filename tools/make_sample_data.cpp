// make_sample_data DIR: writes a small, always identical set of inputs for
// trying and testing a build:
//   DIR/roms/           iNES files of assorted sizes and names, one file that
//                       is not a ROM and one that doesn't end in .nes
//   DIR/Korvatine.GBA   a stand-in emulator image: a tiny console program that
//                       lists the titles of the entries that follow it
//   DIR/splash.raw      a 240x160 splash picture, 76,800 bytes
//   DIR/titles.dat      a GoodNES-format title database
//   DIR/goodFamicart.lst  a Famicart settings list
//   DIR/out/            an empty folder for images

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/common/crc32.h"

#if defined(ZORBLY_HAVE_STAND_IN)
extern const unsigned char kStandInProgram[];
extern const std::size_t kStandInProgramSize;
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

struct SampleRom {
  const char* name;
  std::size_t size;
};

// Names cover the title clean-up cases; sizes cover padding (24,592 and
// 40,977), the small-ROM limit (195,536 and 195,537) and short files.
constexpr SampleRom kRoms[] = {
    {"Space_Race_(E).nes", 24592},
    {"Big_Game_(U)_[!].nes", 40977},
    {"Version 1.2 (beta).nes", 195536},
    {"My.Best.Game.nes", 195537},
    {"_Intro_.nes", 8208},
    {"(Demo) Tiles.nes", 16400},
    {"Game  (U).nes", 32784},
    {"A_very_long_file_name_that_goes_on_and_on.nes", 65552},
    {"Mr.Fixit_and_the_Long_Named_Game.nes", 131088},
    {"Rocket_Cave.NES", 40976},
    {"Moon_Walk.nes", 262160},
    {"Tile_Puzzle.nes", 24593},
    {"Header_Only.nes", 16},
    {".nes", 20},  // the whole name is an extension: an empty title
};

// Deterministic bytes: a small linear congruential generator per file.
Bytes Pattern(std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  std::uint32_t state = seed * 2654435761u + 12345u;
  for (std::uint8_t& b : bytes) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

Bytes InesRom(std::size_t size, std::uint32_t seed) {
  Bytes rom = Pattern(size, seed);
  const std::uint8_t header[16] = {'N', 'E', 'S', 0x1A,
                                   static_cast<std::uint8_t>(size > 16 ? (size - 16 + 16383) / 16384 : 0),
                                   0, static_cast<std::uint8_t>(seed & 0xF0), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (std::size_t i = 0; i < 16 && i < size; ++i) rom[i] = header[i];
  return rom;
}

std::uint32_t DataCrc(const Bytes& rom) {
  if (rom.size() <= 16) return 0;
  return zorbly::Crc32(std::span(rom).subspan(16));
}

constexpr std::size_t kStandInSize = 4098;  // not a multiple of 4: the build pads it
constexpr std::size_t kStandInSizeField = 0xC4;

// A console image header in the usual place: a branch over the header, the
// title and game code at 160..175, the fixed byte and the header checksum.
// Without the cross compiler the program is only a pattern.
Bytes StandInEmulator() {
  Bytes image = Pattern(kStandInSize, 0xE301);
  for (std::size_t i = 4; i < 160; ++i) image[i] = 0;
  const std::uint8_t branch[4] = {0x2E, 0x00, 0x00, 0xEA};
  std::copy(std::begin(branch), std::end(branch), image.begin());
#if defined(ZORBLY_HAVE_STAND_IN)
  if (kStandInProgramSize + 2 > kStandInSize) {
    std::fprintf(stderr, "make_sample_data: the stand-in program outgrew %zu bytes\n", kStandInSize);
    return {};
  }
  std::fill(image.begin(), image.end(), 0);
  std::copy(kStandInProgram, kStandInProgram + kStandInProgramSize, image.begin());
  for (int b = 0; b < 4; ++b) image[kStandInSizeField + b] = static_cast<std::uint8_t>(kStandInSize >> (8 * b));
#endif
  const char title[12] = {'K', 'O', 'R', 'V', 'A', 'T', 'I', 'N', 'E', 0, 0, 0};
  std::copy(std::begin(title), std::end(title), image.begin() + 160);
  const char code[4] = {'K', 'R', 'V', 'E'};
  std::copy(std::begin(code), std::end(code), image.begin() + 172);
  image[176] = 'Z';
  image[177] = 'B';
  image[178] = 0x96;
  for (std::size_t i = 179; i < 189; ++i) image[i] = 0;
  std::uint8_t sum = 0;
  for (std::size_t i = 160; i < 189; ++i) sum = static_cast<std::uint8_t>(sum + image[i]);
  image[189] = static_cast<std::uint8_t>(-(sum + 0x19));
  image[190] = image[191] = 0;
  return image;
}

// 240x160 pixels in 15-bit colour, little-endian: a gradient with a frame.
Bytes Splash() {
  Bytes splash;
  splash.reserve(76800);
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 240; ++x) {
      bool frame = x < 4 || y < 4 || x >= 236 || y >= 156;
      std::uint16_t r = static_cast<std::uint16_t>(x * 31 / 239), g = static_cast<std::uint16_t>(y * 31 / 159);
      std::uint16_t b = static_cast<std::uint16_t>(31 - r);
      std::uint16_t pixel = frame ? 0x7FFF : static_cast<std::uint16_t>(r | g << 5 | b << 10);
      splash.push_back(static_cast<std::uint8_t>(pixel));
      splash.push_back(static_cast<std::uint8_t>(pixel >> 8));
    }
  }
  return splash;
}

bool Write(const std::filesystem::path& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) std::fprintf(stderr, "make_sample_data: can't write %s\n", path.string().c_str());
  return static_cast<bool>(out);
}
bool Write(const std::filesystem::path& path, const Bytes& bytes) { return Write(path, bytes.data(), bytes.size()); }
bool Write(const std::filesystem::path& path, const std::string& text) { return Write(path, text.data(), text.size()); }

std::string Hex(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

}  // namespace

constexpr const char* kUsage =
    "usage: make_sample_data DIR\n"
    "Writes the sample ROMs, emulator stand-in, splash and databases into DIR\n"
    "(created if needed). A folder whose name starts with '-' is given as ./-NAME.\n";

int main(int argc, char** argv) {
  const std::string arg = argc == 2 ? argv[1] : "";
  if (arg == "--help" || arg == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // An option the tool does not know is not a folder to fill.
  if (argc != 2 || arg.empty() || arg[0] == '-') {
    if (argc == 2 && !arg.empty()) std::fprintf(stderr, "make_sample_data: unknown option '%s'\n", arg.c_str());
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code error;
  std::filesystem::create_directories(dir / "roms", error);
  std::filesystem::create_directories(dir / "out", error);
  if (error) {
    std::fprintf(stderr, "make_sample_data: can't create %s: %s\n", dir.string().c_str(), error.message().c_str());
    return 1;
  }

  bool ok = true;
  std::vector<std::uint32_t> crcs;
  std::uint32_t seed = 1;
  for (const SampleRom& rom : kRoms) {
    Bytes bytes = InesRom(rom.size, seed++);
    crcs.push_back(DataCrc(bytes));
    ok &= Write(dir / "roms" / rom.name, bytes);
  }
  ok &= Write(dir / "roms" / "Not_A_Rom.nes", std::string("This is a text file, not an iNES ROM.\r\n"));
  ok &= Write(dir / "roms" / "notes.txt", std::string("Files not ending in .nes are left out.\r\n"));
  const Bytes emulator = StandInEmulator();
  ok &= !emulator.empty() && Write(dir / "Korvatine.GBA", emulator);
  ok &= Write(dir / "splash.raw", Splash());

  // Titles for Rocket_Cave and Moon_Walk (cleaned up on intake: "(U)" and
  // the dot go) plus one that matches no sample.
  const std::string sep = "\xAC";
  auto gameLine = [&](const std::string& title, std::uint32_t crc) {
    return "+" + title + sep + "x" + sep + "Y" + sep + "1" + sep + "2" + sep + Hex(crc) + sep + "NES" + "\r\n";
  };
  std::string titles = "; sample title database\r\n[GAMES]\r\n";
  titles += gameLine("Dr. Rocket (U)", crcs[9]);
  titles += gameLine("Moon Walk Adventure (E) [!]", crcs[10]);
  titles += gameLine("Nobody's Game (J)", 0x12345678);
  ok &= Write(dir / "titles.dat", titles);

  // Settings for Tile_Puzzle and Space_Race (whose title wins over the
  // file name); field 5 is "|flags|follow address".
  std::string famicart = "Checksum" + sep + "NES rom title" + sep + "Color code" + sep + "Details" + sep + "Options\r\n";
  auto record = [&](std::uint32_t crc, const std::string& title, const std::string& colour,
                    const std::string& details, int flags, int follow) {
    return Hex(crc) + sep + title + sep + colour + sep + details + sep + "|" + std::to_string(flags) + "|" +
           std::to_string(follow) + "\r\n";
  };
  std::vector<std::pair<std::uint32_t, std::string>> records = {
      {crcs[0], record(crcs[0], "Space Race Deluxe", "Green", "works well", 0x21, 0x300)},
      {crcs[11], record(crcs[11], "Tile Puzzle", "Red", "", 0x04, 0)},
      {0x9ABCDEF0, record(0x9ABCDEF0, "Not In The Samples", "", "", 0x02, 16)},
  };
  std::sort(records.begin(), records.end());
  for (const auto& [crc, line] : records) famicart += line;
  ok &= Write(dir / "goodFamicart.lst", famicart);

  return ok ? 0 : 1;
}
