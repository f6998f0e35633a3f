// The cartridge map through the real loader: images found at 32 KB steps,
// free space at the end, and the picture of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console_tools_rig.h"
#include "core/console/cartridge_map.h"
#include "core/console/loader_calls.h"
#include "sim/cartridge/rom_cartridge.h"

namespace zorbly::console_tools {
namespace {

void PokeBytes(sim::FlashCartridge& flash, std::uint32_t offset, const std::vector<std::uint8_t>& bytes) {
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    flash.Poke(offset + static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8));
  }
}

TEST(CartMap, FindsImagesAndFreeSpace) {
  Rig rig(Rig::Options("3", "sram32k"));
  sim::FlashCartridge& flash = *rig.cable->slot().flash;
  PokeBytes(flash, 0, sim::RomCartridge::MakeHeader("GBA_Loader32", "GL32"));
  PokeBytes(flash, 0x100, Noise(0x20000, 1));
  PokeBytes(flash, 0x68000, sim::RomCartridge::MakeHeader("KORVATINE", "KRVE"));
  PokeBytes(flash, 0x68100, Noise(0x90000, 2));
  // A logo with a broken header checksum is not an image.
  std::vector<std::uint8_t> broken = sim::RomCartridge::MakeHeader("BROKEN", "XXXX");
  broken[0xBD] ^= 1;
  PokeBytes(flash, 0x200000, broken);

  cable::DownloadReport report = rig.session->StartLoader();
  ASSERT_TRUE(report.ok()) << report.message;
  console::LoaderCalls calls(rig.session->protocol());
  console::CartridgeMap map;
  map.cart = {report.cartridge->cartKind, report.cartridge->capacity, report.cartridge->blockSize};
  map.saveType = report.cartridge->saveType.value_or(0);
  ASSERT_EQ(console::ScanCartridge(calls, map), cable::CableStatus::kOk);

  ASSERT_EQ(map.images.size(), 2u);
  EXPECT_EQ(map.images[0].address, 0x08000000u);
  EXPECT_EQ(map.images[0].title, "GBA_Loader32");
  EXPECT_EQ(map.images[0].gameCode, "GL32");
  EXPECT_EQ(map.images[0].bytes, 0x68000u);
  EXPECT_EQ(map.images[1].address, 0x08068000u);
  EXPECT_EQ(map.images[1].title, "KORVATINE");
  // The broken header is the last thing written: the erased end starts just after it.
  EXPECT_LE(map.freeBytes, map.cart.capacity - 0x2000C0);
  EXPECT_GT(map.freeBytes, map.cart.capacity - 0x200100);
  EXPECT_EQ(map.images[1].bytes, map.cart.capacity - map.freeBytes - 0x68000);

  const std::string text = console::FormatCartridgeMap(map);
  EXPECT_NE(text.find("kind 3"), std::string::npos) << text;
  EXPECT_NE(text.find("0x08068000  KORVATINE     KRVE"), std::string::npos) << text;
  EXPECT_NE(text.find("SRAM 32 KB"), std::string::npos) << text;

  const console::MapPicture picture = console::DrawCartridgeMap(map);
  EXPECT_GT(picture.width, 0);
  EXPECT_EQ(picture.rgb.size(), static_cast<std::size_t>(picture.width * picture.height * 3));
}

TEST(CartMap, EmptySlot) {
  Rig rig(Rig::Options("none"));
  cable::DownloadReport report = rig.session->StartLoader();
  ASSERT_TRUE(report.ok()) << report.message;
  console::LoaderCalls calls(rig.session->protocol());
  console::CartridgeMap map;
  ASSERT_EQ(console::ScanCartridge(calls, map), cable::CableStatus::kOk);
  EXPECT_TRUE(map.images.empty());
  EXPECT_NE(console::FormatCartridgeMap(map).find("none found"), std::string::npos);
  EXPECT_GT(console::DrawCartridgeMap(map).height, 0);
}

}  // namespace
}  // namespace zorbly::console_tools
