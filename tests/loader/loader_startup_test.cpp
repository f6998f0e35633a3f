// The real loader image booted in the simulator: the state its start-up
// leaves, and the banner it puts on the screen.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <vector>

#include "loader/host/console_loader.h"
#include "loader/include/remote_protocol.h"
#include "loader/src/loader_state.h"
#include "sim/loader_session.h"
#include "tools/png/png_file.h"
#include "sim/screen_renderer.h"

namespace zorbly::sim {
namespace {

// Boots the loader image through a LoaderSession and checks what its start-up leaves behind: stack
// pointers, processor mode, wait-state and serial registers, the state block in internal RAM, and
// the banner in video memory and on the rendered screen. The banner's 256-colour palette and its
// tiles of 64 bytes are sliced out of the image just before the resident part, so each
// video-memory check compares against those same bytes. Each fixture test gets a fresh session
// that has already run to its first wait on the link, and one test builds a bare Console so it can
// start from poisoned stacks.
constexpr std::size_t kTileCount = 261;
constexpr std::size_t kTileBytes = kTileCount * 64;
constexpr std::size_t kPaletteBytes = 512;
constexpr std::uint32_t kMap = 0x0600F800;  // screen base block 31
// The picture is 29 x 9 tiles of 8 x 8 pixels, which gives 232 x 72 and is why kTileCount is 29 *
// 9 = 261.
constexpr int kBannerWidth = 232;
constexpr int kBannerHeight = 72;
// On the 240 x 160 screen these margins centre the picture: (240 - 232) / 2 = 4 and (160 - 72) / 2
// = 44.
constexpr int kBannerLeft = 4;
constexpr int kBannerTop = 44;

// The banner data sits just before the resident part in the image.
std::span<const std::uint8_t> ImageTiles() {
  // The image is read backwards from the resident offset: the palette comes first, then the tiles,
  // then the resident code.
  return {ConsoleLoader + ConsoleLoaderResidentOffset - kTileBytes, kTileBytes};
}
// The palette's 512 bytes end exactly where the tiles start.
std::span<const std::uint8_t> ImagePalette() {
  return {ConsoleLoader + ConsoleLoaderResidentOffset - kTileBytes - kPaletteBytes, kPaletteBytes};
}

std::uint16_t Halfword(std::span<const std::uint8_t> bytes, std::size_t index) {
  // Reads the index-th 16-bit value little-endian, so bytes FF 7F at offset 2 * index give 0x7FFF.
  return static_cast<std::uint16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
}

class LoaderStartup : public ::testing::Test {
 protected:
  LoaderSession session;
  // This reference is bound to the session's own console, and declaring session first makes sure
  // it is constructed before this member.
  Console& console = session.console();
};

TEST_F(LoaderStartup, WaitsForItsFirstCallWithTheHardwareSetUp) {
  // A stop for any other reason means start-up faulted or ran out of budget, and the fault message
  // tells which.
  ASSERT_EQ(session.lastStop(), StopReason::kWaitingForLink) << console.faultMessage();
  EXPECT_EQ(console.StackPointer(Console::kModeIrq), 0x03007FA0u);
  // Inside the command loop the system stack holds at most a few frames.
  const std::uint32_t sp = console.StackPointer(Console::kModeSys);
  // The 256-byte band below 0x03007F00 allows for the few frames the command loop may have pushed.
  EXPECT_LE(sp, 0x03007F00u);
  EXPECT_GE(sp, 0x03007E00u);
  EXPECT_EQ(console.cpsr() & 0x3F, Console::kModeSys) << "system mode, ARM state";
  EXPECT_GE(console.pc(), 0x03000000u);
  EXPECT_LT(console.pc(), 0x03000000u + ConsoleLoaderResidentSize) << "runs from internal RAM";

  EXPECT_EQ(console.io().waitstate().WAITCNT(), 0x0314);
  EXPECT_EQ(console.io().waitstate().BackupCycles(), 4);
  EXPECT_EQ(console.io().waitstate().FirstAccessCycles(0), 3);
  EXPECT_EQ(console.io().waitstate().SecondAccessCycles(0), 1);
  EXPECT_FALSE(console.io().waitstate().Prefetch());
  EXPECT_EQ(console.io().link().RCNT(), 0x0000);
  EXPECT_EQ(console.io().link().SIOCNT(), 0x1088) << "armed for the first word";
  EXPECT_EQ(console.io().link().SIODATA32(), protocol::kLinkIdleWord);
  // The state block lives at 0x03005400 in internal RAM, and its buffer address starts at the base
  // of external work RAM.
  EXPECT_EQ(console.Read32(0x03005400 + offsetof(loader::LoaderState, bufferAddress)), 0x02000000u);
}

TEST(LoaderStartupStacks, SetsBothStacksWhateverTheyHeldBefore) {
  // The BIOS would leave the right values; poison them so that only the
  // loader's own set-up can pass.
  Console console;
  // Both poisoned values point into external RAM, far from where the loader must put its stacks.
  console.SetStackPointer(Console::kModeIrq, 0x02020000);
  console.SetStackPointer(Console::kModeSys, 0x02030000);
  // The whole image, not only the resident part, is loaded and entered at its first byte, so that
  // start-up runs from scratch.
  console.WriteBytes(0x02000000, std::span<const std::uint8_t>(ConsoleLoader, ConsoleLoaderSize));
  console.SetProgramCounter(0x02000000);
  ASSERT_EQ(console.Run(LoaderSession::kDefaultBudget), StopReason::kWaitingForLink) << console.faultMessage();
  EXPECT_EQ(console.StackPointer(Console::kModeIrq), 0x03007FA0u);
  const std::uint32_t sp = console.StackPointer(Console::kModeSys);
  EXPECT_LE(sp, 0x03007F00u);
  EXPECT_GE(sp, 0x03007E00u);
}

TEST_F(LoaderStartup, ResidentPartIsCopiedToInternalRam) {
  const std::vector<std::uint8_t> resident = console.ReadBytes(0x03000000, ConsoleLoaderResidentSize);
  EXPECT_TRUE(std::equal(resident.begin(), resident.end(), ConsoleLoader + ConsoleLoaderResidentOffset));
  // 0x5400 is the offset of the state block at 0x03005400, so a larger resident part would
  // overwrite that block.
  EXPECT_LE(ConsoleLoaderResidentSize, 0x5400u) << "must end below the state variables";
}

TEST_F(LoaderStartup, MasterFirstClocksInTheIdleWordThenItsOwnWords) {
  // An unknown code keeps the exchange to the four call words.
  const std::uint32_t call[] = {0xFFFF0012u, 0x11111111u, 0x22222222u, 0x33333333u};
  // Each queued word is clocked in by one transfer, and the console answers each transfer with the
  // word it had armed beforehand.
  for (std::uint32_t word : call) console.link().Queue(word);
  ASSERT_EQ(console.Run(LoaderSession::kDefaultBudget), StopReason::kWaitingForLink);
  // Four transfers take place: the armed word comes back first, and then the first three call
  // words are echoed one step late.
  EXPECT_EQ(console.link().TakeReceived(),
            (std::vector<std::uint32_t>{0x5555AAAAu, 0xFFFF0012u, 0x11111111u, 0x22222222u}));
}

TEST_F(LoaderStartup, BannerRegisters) {
  const DisplayRegisters& display = console.io().display();
  // 0x0100 turns on background 0 only, in tile mode 0.
  EXPECT_EQ(display.DISPCNT(), 0x0100);
  // 0x1F80 sets bit 7 for 256 colours and puts 31 in bits 8 to 12 as the screen base block, which
  // matches kMap.
  EXPECT_EQ(display.BGCNT(0), 0x1F80);
  // As 16-bit values these offsets are negative: 0xFFFC is -4 and 0xFFD4 is -44, which shifts the
  // map right by kBannerLeft and down by kBannerTop.
  EXPECT_EQ(display.BGHOFS(0), 0xFFFC);
  EXPECT_EQ(display.BGVOFS(0), 0xFFD4);
}

TEST_F(LoaderStartup, BannerPaletteTilesAndMapInVideoMemory) {
  const std::vector<std::uint8_t> palette = console.ReadBytes(0x05000000, kPaletteBytes);
  const std::span<const std::uint8_t> imagePalette = ImagePalette();
  EXPECT_TRUE(std::equal(palette.begin(), palette.end(), imagePalette.begin()));
  // Colour 255 is what tile 0 is filled with below, so everything outside the picture shows white.
  EXPECT_EQ(Halfword(palette, 255), 0x7FFF) << "colour 255 is white";

  // Tile 0 does not come from the image: all 64 of its pixels use colour 255, and every unused map
  // entry points to it.
  const std::vector<std::uint8_t> tile0 = console.ReadBytes(0x06000000, 64);
  EXPECT_EQ(tile0, std::vector<std::uint8_t>(64, 255));
  // The image's tiles start at tile 1, which is 64 bytes into video memory.
  const std::vector<std::uint8_t> tiles = console.ReadBytes(0x06000040, kTileBytes);
  const std::span<const std::uint8_t> imageTiles = ImageTiles();
  EXPECT_TRUE(std::equal(tiles.begin(), tiles.end(), imageTiles.begin()));

  // 9 rows of 29 entries numbered from 1; every other entry of the 32 x 32
  // map stays 0 and shows tile 0.
  const std::vector<std::uint8_t> map = console.ReadBytes(kMap, 32 * 32 * 2);
  int wrong = 0;
  for (int r = 0; r < 32; ++r) {
    for (int c = 0; c < 32; ++c) {
      const std::uint16_t expected = (r < 9 && c < 29) ? static_cast<std::uint16_t>(r * 29 + c + 1) : 0;
      // The ++wrong step runs only on a mismatch, so every mismatch is counted but only the first
      // five are reported. For example, row 1 column 0 must hold 1 * 29 + 0 + 1 = 30, and row 8
      // column 28 must hold 261, the last tile.
      if (Halfword(map, r * 32 + c) != expected && ++wrong <= 5) {
        ADD_FAILURE() << "map entry row " << r << " column " << c << " is " << Halfword(map, r * 32 + c)
                      << ", expected " << expected;
      }
    }
  }
}

TEST_F(LoaderStartup, BannerShowsCentredOnWhite) {
  const Frame frame = RenderScreen(console);
  const std::filesystem::path dir = ZORBLY_ARTIFACT_DIR;
  std::filesystem::create_directories(dir);
  // The picture is saved for a person to look at, and the checks below do not read it back.
  const std::string path = (dir / "banner.png").string();
  ASSERT_TRUE(png::WritePngFile(path, Frame::kWidth, Frame::kHeight, frame.rgb));
  std::printf("banner picture: %s\n", path.c_str());

  // Everything outside the 232 x 72 picture is white, and the picture is
  // not blank.
  int outside = 0;
  int inside = 0;
  for (int y = 0; y < Frame::kHeight; ++y) {
    for (int x = 0; x < Frame::kWidth; ++x) {
      const bool inBanner = x >= kBannerLeft && x < kBannerLeft + kBannerWidth && y >= kBannerTop &&
                            y < kBannerTop + kBannerHeight;
      // Each non-white pixel is counted in whichever bucket its position falls in.
      if (frame.Pixel(x, y) != 0xFFFFFF) ++(inBanner ? inside : outside);
    }
  }
  EXPECT_EQ(outside, 0);
  // In integer arithmetic 232 * 72 / 50 is 334, so more than about 2% of the picture must be
  // non-white.
  EXPECT_GT(inside, kBannerWidth * kBannerHeight / 50);
}

TEST_F(LoaderStartup, ScreenStaysUnchangedDuringASession) {
  const Frame before = RenderScreen(console);
  const std::vector<std::uint32_t> words = {1, 2, 3, 4};
  // Four words are written to external RAM and read back, which drives the command loop before the
  // screen is compared again.
  ASSERT_EQ(session.Call(protocol::kWriteMemory, 0x02010000, 16), StopReason::kWaitingForLink);
  ASSERT_EQ(session.Send(words), StopReason::kWaitingForLink);
  ASSERT_EQ(session.Call(protocol::kReadMemory, 0x02010000, 16), StopReason::kWaitingForLink);
  EXPECT_EQ(session.Receive(4), words);
  // This find-slot call sends one word and must answer 0, and if any of these commands touched
  // video memory the final render would differ.
  ASSERT_EQ(session.Call(protocol::kFindSlot, 0x080000A0, 0x02000000, (0x8000u << 16) | 4), StopReason::kWaitingForLink);
  ASSERT_EQ(session.Send(std::vector<std::uint32_t>{0xDEADBEEF}), StopReason::kWaitingForLink);
  EXPECT_EQ(session.Receive(1), std::vector<std::uint32_t>{0});
  EXPECT_EQ(RenderScreen(console).rgb, before.rgb);
}

}  // namespace
}  // namespace zorbly::sim
