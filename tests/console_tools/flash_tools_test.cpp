// Verify after writing, rewriting bad blocks, and re-flashing only what
// changed, end to end: download session, real loader, virtual console.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console_tools_rig.h"
#include "core/io/memory_state_folder.h"
#include "remote_protocol.h"
#include "sim/cartridge/flash_catalogue.h"
#include "sim/cartridge/weak_cells.h"

namespace zorbly::console_tools {
namespace {

struct FlashToolOptions {
  bool verify = false;
  bool changedOnly = false;
};

constexpr char kImage[] = "out.gba";

struct Download {
  cable::DownloadReport report;
};

Download Send(Rig& rig, const std::vector<std::uint8_t>& image, FlashToolOptions options) {
  rig.fs.SetFile(kImage, image);
  Download d;
  MemoryStateFolder journals;  // for writes that keep other images' bytes
  rig.session->SetStateFolder(&journals);
  d.report = rig.session->DownloadImage({.imagePath = kImage, .verify = options.verify, .changedOnly = options.changedOnly});
  rig.session->SetStateFolder(nullptr);
  return d;
}

std::vector<std::uint8_t> Held(Rig& rig, std::size_t bytes) {
  return rig.cable->slot().CartridgeBytes(static_cast<std::uint32_t>(bytes));
}

// Every flash kind: a clean write checks out block by block.
TEST(FlashVerify, CleanWriteMatchesOnEveryFlashKind) {
  for (std::uint32_t kind = protocol::kCartIntelSingle; kind <= protocol::kCartPagePair; ++kind) {
    SCOPED_TRACE(kind);
    Rig rig(Rig::Options(std::to_string(kind)));
    const std::vector<std::uint8_t> image = Noise(0x50000 + 0x1234, kind);
    Download d = Send(rig, image, {.verify = true});
    ASSERT_TRUE(d.report.ok()) << d.report.message;
    EXPECT_TRUE(d.report.flashCheck.value().ok());
    EXPECT_TRUE(d.report.flashCheck.value().differing.empty());
    EXPECT_GE(d.report.flashCheck.value().blocksChecked, 1u);
    EXPECT_EQ(Held(rig, image.size()), image);
  }
}

// Cells that fail their first program are caught, named and rewritten once.
TEST(FlashVerify, WeakCellsAreRewrittenOnce) {
  Rig rig(Rig::Options("3"));
  auto& slot = rig.cable->slot();
  slot.slot = std::make_shared<sim::WeakCells>(
      slot.slot, slot.flash,
      std::vector<sim::WeakCells::Cell>{{0x40000 + 0x1002, 0x0101, 1}, {0xC0000 + 0x20, 0x8000, 1}});
  const std::vector<std::uint8_t> image = Noise(0x100000, 9);
  Download d = Send(rig, image, {.verify = true});
  ASSERT_TRUE(d.report.ok()) << d.report.message;
  const console::FlashCheckReport& check = d.report.flashCheck.value();
  EXPECT_EQ(check.differing, (std::vector<std::uint32_t>{0x08040000, 0x080C0000}));
  EXPECT_EQ(check.runsWritten, 2u);
  EXPECT_TRUE(check.stillBad.empty());
  EXPECT_EQ(Held(rig, image.size()), image);
  const std::string note = d.report.notes.back();
  EXPECT_NE(note.find("0x08040000"), std::string::npos) << note;
}

// A cell that never takes its program: the download fails, names the block,
// and the console is not restarted into a broken image.
TEST(FlashVerify, PersistentFailureIsReportedAndNotBooted) {
  Rig rig(Rig::Options("3"));
  auto& slot = rig.cable->slot();
  slot.slot = std::make_shared<sim::WeakCells>(
      slot.slot, slot.flash, std::vector<sim::WeakCells::Cell>{{0x80000 + 0x10, 0xFFFF, sim::WeakCells::kForever}});
  Download d = Send(rig, Noise(0x100000, 4), {.verify = true});
  EXPECT_EQ(d.report.result, cable::DownloadResult::kFlashCheckFailed);
  EXPECT_NE(d.report.message.find("0x08080000"), std::string::npos) << d.report.message;
  EXPECT_NE(d.report.message.find("holding START and SELECT"), std::string::npos) << d.report.message;
  EXPECT_EQ(d.report.flashCheck.value().stillBad, std::vector<std::uint32_t>{0x08080000});
  EXPECT_EQ(rig.cable->console().restarts(), 0u);
}

// Without --verify nothing checks, so the same fault goes through: the
// fault model really does break writes.
TEST(FlashVerify, WithoutVerifyTheFaultGoesUnnoticed) {
  Rig rig(Rig::Options("3"));
  auto& slot = rig.cable->slot();
  slot.slot = std::make_shared<sim::WeakCells>(
      slot.slot, slot.flash, std::vector<sim::WeakCells::Cell>{{0x80000 + 0x10, 0xFFFF, sim::WeakCells::kForever}});
  const std::vector<std::uint8_t> image = Noise(0x100000, 4);
  Download d = Send(rig, image, {});
  ASSERT_TRUE(d.report.ok());
  EXPECT_NE(Held(rig, image.size()), image);
}

TEST(FlashChangedOnly, WritesOnlyTheChangedBlocks) {
  Rig rig(Rig::Options("3"));
  std::vector<std::uint8_t> image = Noise(0x200000 + 0x700, 21);
  ASSERT_TRUE(Send(rig, image, {}).report.ok());
  const std::uint32_t erasesBefore = rig.cable->slot().flash->TotalErases();

  image[0x100010] ^= 0xFF;  // block 4 of 256 KB
  image[0x13FFFF] ^= 0x01;  // same block
  image[0x1C0000] ^= 0x80;  // block 7
  Download d = Send(rig, image, {.changedOnly = true});
  ASSERT_TRUE(d.report.ok()) << d.report.message;
  EXPECT_EQ(d.report.flashCheck.value().differing, (std::vector<std::uint32_t>{0x08100000, 0x081C0000}));
  EXPECT_EQ(d.report.flashCheck.value().runsWritten, 2u);
  EXPECT_EQ(Held(rig, image.size()), image);
  // A pair erases one block per chip.
  EXPECT_EQ(rig.cable->slot().flash->TotalErases() - erasesBefore, 4u);
  EXPECT_EQ(rig.cable->console().restarts(), 2u);  // both downloads restarted into the cartridge
}

TEST(FlashChangedOnly, UnchangedImageWritesNothing) {
  Rig rig(Rig::Options("8"));
  const std::vector<std::uint8_t> image = Noise(0x60000, 5);
  ASSERT_TRUE(Send(rig, image, {}).report.ok());
  const std::uint32_t erasesBefore = rig.cable->slot().flash->TotalErases();
  Download d = Send(rig, image, {.changedOnly = true});
  ASSERT_TRUE(d.report.ok()) << d.report.message;
  EXPECT_TRUE(d.report.flashCheck.value().differing.empty());
  EXPECT_EQ(d.report.flashCheck.value().bytesWritten, 0u);
  EXPECT_EQ(rig.cable->slot().flash->TotalErases(), erasesBefore);
}

// A write cut off part way is finished by a changed-only download, which
// skips the blocks already written.
TEST(FlashChangedOnly, ResumesAnInterruptedWrite) {
  sim::VirtualConsoleOptions options = Rig::Options("3");
  options.unplugAtLinkWord = 150000;  // well into a 1 MB stream
  Rig rig(options);
  const std::vector<std::uint8_t> image = Noise(0x100000, 77);
  Download first = Send(rig, image, {});
  ASSERT_FALSE(first.report.ok());
  ASSERT_NE(Held(rig, image.size()), image);

  Download second = Send(rig, image, {.changedOnly = true});
  ASSERT_TRUE(second.report.ok()) << second.report.message;
  EXPECT_EQ(Held(rig, image.size()), image);
  EXPECT_LT(second.report.flashCheck.value().bytesWritten, image.size());
  EXPECT_GT(second.report.flashCheck.value().bytesWritten, 0u);
}

// An image that grows past its old end: the block that held the old end is
// rewritten, and the new tail's blocks too.
TEST(FlashChangedOnly, GrownImage) {
  Rig rig(Rig::Options("2"));
  std::vector<std::uint8_t> image = Noise(0x30000, 8);
  ASSERT_TRUE(Send(rig, image, {}).report.ok());
  std::vector<std::uint8_t> grown = image;
  const std::vector<std::uint8_t> tail = Noise(0x28000, 9);
  grown.insert(grown.end(), tail.begin(), tail.end());
  Download d = Send(rig, grown, {.changedOnly = true});
  ASSERT_TRUE(d.report.ok()) << d.report.message;
  EXPECT_EQ(d.report.flashCheck.value().differing, (std::vector<std::uint32_t>{0x08020000, 0x08040000}));
  EXPECT_EQ(d.report.flashCheck.value().runsWritten, 1u);
  EXPECT_EQ(Held(rig, grown.size()), grown);
}

// Over an earlier copy between other images, the check and the changed-only
// write keep what lies around the copy in its erase blocks, as the stream
// does.
TEST(FlashChangedOnly, EarlierCopyBetweenOtherImagesKeepsThem) {
  for (const FlashToolOptions options : {FlashToolOptions{.verify = true}, FlashToolOptions{.changedOnly = true}}) {
    SCOPED_TRACE(options.verify ? "verify" : "changed only");
    Rig rig(Rig::Options("intel-0016"));  // kind 2, 128 KB blocks
    std::vector<std::uint8_t> cart = Noise(0x80000, 1);
    const char loaderTitle[] = "GBA_Loader32GL32";
    std::copy(loaderTitle, loaderTitle + 16, cart.begin() + 0xA0);
    const char title[] = "THE GAME    ZGAM";
    std::copy(title, title + 16, cart.begin() + 0x68000 + 0xA0);
    for (std::uint32_t i = 0; i < cart.size(); i += 2)
      rig.cable->slot().flash->Poke(i, static_cast<std::uint16_t>(cart[i] | cart[i + 1] << 8));
    std::vector<std::uint8_t> image = Noise(20000, 2);
    std::copy(title, title + 16, image.begin() + 0xA0);

    Download d = Send(rig, image, options);
    ASSERT_TRUE(d.report.ok()) << d.report.message;
    EXPECT_TRUE(d.report.earlierCopyFound);
    EXPECT_EQ(d.report.tailBytes, 0x80000u - (0x68000u + 20000u));
    std::vector<std::uint8_t> expected = cart;
    std::copy(image.begin(), image.end(), expected.begin() + 0x68000);
    EXPECT_EQ(Held(rig, 0x80000), expected);
    ASSERT_TRUE(d.report.flashCheck);
    EXPECT_TRUE(d.report.flashCheck->ok());
    if (options.changedOnly) {
      EXPECT_EQ(d.report.flashCheck->differing, std::vector<std::uint32_t>{0x08060000});
    }
  }
}

}  // namespace
}  // namespace zorbly::console_tools
