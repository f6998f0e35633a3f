// The cartridge map through the real loader: images found at 32 KB steps by
// their header, each with its own length, free space at the end, and the
// picture of it (kept under the build tree for a person to look at).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "console_tools_rig.h"
#include "core/build/entry_header.h"
#include "core/console/cartridge_map.h"
#include "core/console/loader_calls.h"
#include "sim/cartridge/rom_cartridge.h"
#ifdef ZORBLY_MAP_PICTURES
#include "tools/png/png_file.h"
#endif

namespace zorbly::console_tools {
namespace {

void PokeBytes(sim::FlashCartridge& flash, std::uint32_t offset, const std::vector<std::uint8_t>& bytes) {
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    flash.Poke(offset + static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8));
  }
}

std::vector<std::uint8_t> Header(const char* title, const char* code, bool logo = true) {
  std::vector<std::uint8_t> header = sim::RomCartridge::MakeHeader(title, code);
  if (!logo) std::fill(header.begin() + 4, header.begin() + 0xA0, 0);  // outside the complement's bytes
  return header;
}

// An image as the build writes it: the emulator image (a header and noise),
// then entries of a 48-byte header and an iNES file each.
std::vector<std::uint8_t> BuiltImage(const char* title, std::uint32_t emulatorBytes,
                                     const std::vector<std::uint32_t>& romSizes, std::uint32_t seed) {
  std::vector<std::uint8_t> image = Noise(emulatorBytes, seed);
  const std::vector<std::uint8_t> header = Header(title, "KRVE", false);
  std::copy(header.begin(), header.end(), image.begin());
  int n = 0;
  for (std::uint32_t size : romSizes) {
    EntryHeader entry;
    entry.title = "Game " + std::to_string(++n);
    entry.romSize = size;
    const auto bytes = entry.Serialize();
    image.insert(image.end(), bytes.begin(), bytes.end());
    std::vector<std::uint8_t> rom = Noise(size, seed + static_cast<std::uint32_t>(n));
    rom[0] = 'N', rom[1] = 'E', rom[2] = 'S', rom[3] = 0x1A;
    image.insert(image.end(), rom.begin(), rom.end());
  }
  return image;
}

struct MapRig : Rig {
  explicit MapRig(const std::string& cart, const std::string& save = "none") : Rig(Options(cart, save)) {}
  console::CartridgeMap Scan() {
    console::CartridgeMap map;
    cable::DownloadReport report = session->StartLoader();
    EXPECT_TRUE(report.ok()) << report.message;
    if (!report.ok()) return map;
    console::LoaderCalls calls(session->protocol());
    map.cart = {report.cartridge->cartKind, report.cartridge->capacity, report.cartridge->blockSize};
    map.saveType = report.cartridge->saveType.value_or(0);
    EXPECT_EQ(console::ScanCartridge(calls, map), cable::CableStatus::kOk);
    return map;
  }
};

// Every picture is drawn; with PNG support it is kept as NAME.png.
void Picture(const console::CartridgeMap& map, const std::string& name) {
  const console::MapPicture picture = console::DrawCartridgeMap(map);
  ASSERT_GT(picture.width, 0);
  ASSERT_EQ(picture.rgb.size(), static_cast<std::size_t>(picture.width * picture.height * 3));
#ifdef ZORBLY_MAP_PICTURES
  std::filesystem::create_directories(ZORBLY_MAP_PICTURES);
  EXPECT_TRUE(png::WritePngFile(std::string(ZORBLY_MAP_PICTURES) + "/" + name + ".png", picture.width, picture.height,
                                picture.rgb));
#else
  (void)name;
#endif
}

TEST(CartMap, FindsImagesWithTheirHeaderCheckAndLength) {
  MapRig rig("3", "sram32k");
  sim::FlashCartridge& flash = *rig.cable->slot().flash;
  PokeBytes(flash, 0, Header("GBA_Loader32", "GL32"));
  PokeBytes(flash, 0x100, Noise(0x20000, 1));
  PokeBytes(flash, 0x68000, Header("KORVATINE", "KRVE"));
  PokeBytes(flash, 0x68100, Noise(0x90000, 2));
  // With the logo, a broken complement still makes an image, shown as wrong.
  std::vector<std::uint8_t> broken = Header("BROKEN", "XXXX");
  broken[0xBD] ^= 1;
  PokeBytes(flash, 0x200000, broken);
  // Without the logo and with a broken complement: data, not an image.
  std::vector<std::uint8_t> noise = Header("NOTANIMAGE", "NONE", false);
  noise[0xBD] ^= 1;
  PokeBytes(flash, 0x180000, noise);

  const console::CartridgeMap map = rig.Scan();
  ASSERT_EQ(map.images.size(), 3u);
  EXPECT_EQ(map.images[0].address, 0x08000000u);
  EXPECT_EQ(map.images[0].title, "GBA_Loader32");
  EXPECT_EQ(map.images[0].gameCode, "GL32");
  EXPECT_EQ(map.images[0].maker, "01");
  // Its own length, up to the first erased 32 KB step, not up to the next image.
  EXPECT_EQ(map.images[0].length, console::ImageLength::kErasedStep);
  EXPECT_EQ(map.images[0].bytes, 0x28000u);
  EXPECT_EQ(map.images[1].address, 0x08068000u);
  EXPECT_EQ(map.images[1].bytes, 0x98000u);
  EXPECT_TRUE(map.images[1].complementGood());
  EXPECT_EQ(map.images[2].address, 0x08200000u);
  EXPECT_FALSE(map.images[2].complementGood());
  // The broken header is the last thing written: the erased end starts just after it.
  EXPECT_LE(map.freeBytes, map.cart.capacity - 0x2000C0);
  EXPECT_GT(map.freeBytes, map.cart.capacity - 0x200100);
  EXPECT_EQ(map.images[2].length, console::ImageLength::kUsedEnd);

  const std::string text = console::FormatCartridgeMap(map);
  EXPECT_NE(text.find("kind 3"), std::string::npos) << text;
  EXPECT_NE(text.find("0x08068000  KORVATINE     KRVE  01     0        complement"), std::string::npos) << text;
  EXPECT_NE(text.find("right"), std::string::npos) << text;
  EXPECT_NE(text.find("WRONG"), std::string::npos) << text;
  EXPECT_NE(text.find("SRAM 32 KB"), std::string::npos) << text;
  Picture(map, "three-images-one-broken");
}

TEST(CartMap, ImagesThisToolBuiltAreMeasuredByTheirEntries) {
  MapRig rig("3");
  sim::FlashCartridge& flash = *rig.cable->slot().flash;
  // The sample image's stand-in has no logo; a splash-sized gap before the entries.
  const std::vector<std::uint8_t> first = BuiltImage("KORVATINE", 4100 + 76800, {40980, 0x40010, 16}, 9);
  PokeBytes(flash, 0, first);
  const std::vector<std::uint8_t> second = BuiltImage("KORVATINE", 0x2000, {0x20000, 0x20000}, 10);
  PokeBytes(flash, 0x100000, second);

  const console::CartridgeMap map = rig.Scan();
  ASSERT_EQ(map.images.size(), 2u);
  EXPECT_FALSE(map.images[0].logo);
  EXPECT_EQ(map.images[0].length, console::ImageLength::kEntries);
  EXPECT_EQ(map.images[0].entries, 3u);
  EXPECT_EQ(map.images[0].bytes, first.size());
  EXPECT_EQ(map.images[1].entries, 2u);
  EXPECT_EQ(map.images[1].bytes, second.size());
  EXPECT_NE(console::FormatCartridgeMap(map).find("3 ROMs"), std::string::npos);
  Picture(map, "two-built-images");
}

TEST(CartMap, PicturesOfCommonSlots) {
  struct Case {
    const char* name;
    const char* cart;
    const char* save;
    int images;  // built images of 200 KB to 1.5 MB, one after another
  } cases[] = {
      {"empty-flash", "3", "none", 0},      {"one-image", "2", "flash64k", 1},
      {"four-images", "3", "eeprom8k", 4},   {"twelve-images", "intel-88c4-four-pairs", "sram32k", 12},
      {"full-1mb", "5", "none", -1},        {"no-cartridge", "none", "sram32k", 0},
      {"rom-cartridge", "rom", "eeprom512", 0}, {"cartridge-flash-save", "rom", "cartflash", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapRig rig(c.cart, c.save);
    std::size_t placed = 0;
    if (sim::FlashCartridge* flash = rig.cable->slot().flash.get()) {
      std::uint32_t at = 0;
      for (int i = 0; i < c.images; ++i) {
        const std::uint32_t roms = 2 + static_cast<std::uint32_t>(i % 5) * 3;
        std::vector<std::uint32_t> sizes(roms, 0x10010 + static_cast<std::uint32_t>(i) * 0x4000);
        const std::string title = "GAMES " + std::to_string(i + 1);
        const std::vector<std::uint8_t> image = BuiltImage(title.c_str(), 0x8000, sizes, 20 + i);
        PokeBytes(*flash, at, image);
        at += (static_cast<std::uint32_t>(image.size()) + 0x7FFF) / 0x8000 * 0x8000;
        ++placed;
      }
      if (c.images < 0) {  // the whole cartridge taken: one image up to its end
        std::vector<std::uint8_t> full = Noise(rig.cable->slot().capacity, 4);
        const std::vector<std::uint8_t> header = Header("FULLCART", "FULL");
        std::copy(header.begin(), header.end(), full.begin());
        PokeBytes(*flash, 0, full);
        placed = 1;
      }
    } else if (rig.cable->slot().rom) {
      placed = 1;  // the ROM's own header
    }
    const console::CartridgeMap map = rig.Scan();
    if (std::string(c.save) == "cartflash") placed = 0;  // the save area's chip: no ROM is recognised
    EXPECT_EQ(map.images.size(), placed);
    Picture(map, c.name);
  }
}

}  // namespace
}  // namespace zorbly::console_tools
