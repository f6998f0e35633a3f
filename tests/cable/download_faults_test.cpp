// Corners where a download used to lose or corrupt data: other images in
// the erase blocks it rewrites, a loader left stuck by a failed transfer, a
// reply stream realigned by the values the cable happens to answer, images
// that cannot be a console program, and the pad bytes of the last word.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/cable/download_session.h"
#include "core/cable/fake_cable.h"
#include "core/io/memory_file_system.h"
#include "core/io/memory_state_folder.h"
#include "recording_status.h"
#include "served_cable.h"
#include "remote_protocol.h"

namespace zorbly::cable {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::HasSubstr;

constexpr char kImagePath[] = "/out/image.gba";

Bytes MakeImage(std::size_t size, const char* title = "NES GAMES   ZNES", std::uint8_t seed = 1) {
  Bytes image(size);
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9) + seed);
  if (size >= 176) std::memcpy(image.data() + 160, title, 16);
  return image;
}

Bytes LoaderCartridge(std::size_t capacity) {
  Bytes cart(capacity);
  for (std::size_t i = 0; i < capacity; ++i) cart[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 7) ^ (i >> 11));
  std::memcpy(cart.data() + 0xA0, kLoaderCartridgeTitle, 16);
  return cart;
}

bool IsTransfer(const std::string& event) {
  for (const char* prefix : {"var-", "call ", "bulk-", "boot-", "data ", "read "})
    if (event.rfind(prefix, 0) == 0) return true;
  return false;
}

// The index FailTransfer takes for the nth (0-based) event equal to `event`.
std::size_t TransferIndex(const std::vector<std::string>& events, const std::string& event, int nth) {
  std::size_t index = 0;
  for (const std::string& e : events) {
    if (e == event && nth-- == 0) return index;
    if (IsTransfer(e)) ++index;
  }
  ADD_FAILURE() << "no " << event;
  return 0;
}

struct Rig {
  Rig() {
    cable.console.saveType = protocol::kSaveSram32K;
    session.SetStateFolder(&journals);
  }
  void Flash(std::uint32_t kind, std::uint32_t capacity, std::uint32_t blockSize, Bytes cartridge = {}) {
    cable.console.cartKind = kind;
    cable.console.capacity = capacity;
    cable.console.blockSize = blockSize;
    cable.console.cartridge = cartridge.empty() ? Bytes(capacity, 0xFF) : std::move(cartridge);
  }
  DownloadReport Send(const Bytes& image) {
    fs.SetFile(kImagePath, image);
    return session.DownloadImage({kImagePath});
  }
  Bytes Cart(std::size_t offset, std::size_t length) const {
    return Bytes(cable.console.cartridge.begin() + offset, cable.console.cartridge.begin() + offset + length);
  }

  FakeCable cable;
  MemoryFileSystem fs;
  RecordingStatus status;
  MemoryStateFolder journals;
  DownloadSession session{cable, cable, fs, status, Bytes(40, 0xEE)};
};

// An earlier copy between two other images, rewritten in place: every byte
// of its erase blocks outside the new image stays, in front and behind.
TEST(DownloadKeepsOtherImages, BytesBehindTheNewImageInItsLastBlockAreKept) {
  struct Case {
    std::uint32_t blockSize;
    std::uint32_t copyAt;
    std::size_t imageBytes;
  } cases[] = {
      {0x20000, 0x68000, 20000},   // the cartridge: images at 0x60000 and 0x70000 around the copy
      {0x20000, 0x60000, 20001},   // the copy starts its block; odd length
      {0x40000, 0x48000, 150000},  // 256 KB blocks, image across a 32 KB step
      {0x40000, 0x78000, 20000},   // 256 KB blocks, the longest prefix
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copyAt);
    Rig rig;
    Bytes cart = LoaderCartridge(0x400000);
    Bytes older = MakeImage(c.imageBytes, "NES GAMES   ZNES", 9);
    std::copy(older.begin(), older.end(), cart.begin() + c.copyAt);
    Bytes neighbour = MakeImage(30000, "OTHER GAMES ZOTH", 3);
    std::copy(neighbour.begin(), neighbour.end(), cart.begin() + 0x70000 + (c.copyAt >= 0x70000 ? 0x10000 : 0));
    rig.Flash(protocol::kCartIntelSingle, 0x400000, c.blockSize, cart);
    Bytes image = MakeImage(c.imageBytes);

    DownloadReport report = rig.Send(image);

    ASSERT_TRUE(report.ok()) << report.message;
    ASSERT_TRUE(report.earlierCopyFound);
    Bytes expected = cart;
    std::copy(image.begin(), image.end(), expected.begin() + c.copyAt);
    const std::uint32_t end = c.copyAt + static_cast<std::uint32_t>(image.size());
    const std::uint32_t blockEnd = (end + c.blockSize - 1) & ~(c.blockSize - 1);
    EXPECT_EQ(report.tailBytes, blockEnd - end);
    EXPECT_TRUE(rig.cable.console.cartridge == expected) << "first difference at " << [&] {
      auto at = std::mismatch(expected.begin(), expected.end(), rig.cable.console.cartridge.begin());
      return at.first - expected.begin();
    }();
    EXPECT_EQ(rig.cable.unexpectedWords(), 0u);
    EXPECT_EQ(rig.cable.pendingReplyBytes(), 0u);
  }
}

// A transfer error that looks like an unplug leaves the session variable
// set while the loader still waits inside the broken FlashWrite. The next
// download must not take that loader's silence for success.
TEST(DownloadStuckLoader, LoaderLeftInsideAFailedWriteIsNotReused) {
  Rig rig;
  rig.Flash(protocol::kCartSharp, 0x400000, 0x20000);
  Bytes image = MakeImage(300000);
  {
    Rig dry;
    dry.Flash(protocol::kCartSharp, 0x400000, 0x20000);
    ASSERT_TRUE(dry.Send(image).ok());
    rig.cable.FailTransfer(TransferIndex(dry.cable.events(), "data 8192", 3), CableStatus::kDisconnected);
  }
  DownloadReport failed = rig.Send(image);
  ASSERT_FALSE(failed.ok());
  rig.cable.ClearFaults();

  DownloadReport again = rig.Send(image);
  if (again.ok()) {
    EXPECT_TRUE(rig.Cart(0, image.size()) == image) << "reported success with the cartridge wrong";
  } else {
    EXPECT_THAT(again.message, HasSubstr("Switch the console off"));
  }
  EXPECT_FALSE(rig.cable.flashEnded());
}

// A running loader that answers is still reused, after one short call.
TEST(DownloadStuckLoader, AnsweringLoaderIsReused) {
  Rig rig;
  rig.Flash(protocol::kCartSharp, 0x100000, 0x10000);
  rig.cable.StartLoaderSession();
  Bytes image = MakeImage(1000);
  DownloadReport report = rig.Send(image);
  ASSERT_TRUE(report.ok()) << report.message;
  EXPECT_FALSE(report.loaderUploaded);
  EXPECT_TRUE(rig.Cart(0, image.size()) == image);
}

// Realignment must not depend on what the cable answers to a variable
// write, nor on what the stray words are.
TEST(DownloadRealignment, StrayWordsAreDroppedWhateverTheCableAnswers) {
  struct Strays {
    const char* name;
    std::vector<std::uint32_t> words;
  } strays[] = {
      {"none", {}},
      {"one", {0x11111111}},
      {"three", {0x11111111, 0, 0x22222222}},
      {"session marker", {protocol::kSessionMarker}},
      {"sync marker", {protocol::kSyncMarker, protocol::kSyncMarker}},
  };
  for (WriteAnswer answer : {WriteAnswer::kZero, WriteAnswer::kEcho, WriteAnswer::kRandom}) {
    for (const Strays& s : strays) {
      SCOPED_TRACE(std::string(s.name) + " answer " + std::to_string(static_cast<int>(answer)));
      Rig rig;
      rig.cable.writeAnswer = answer;
      for (std::uint32_t word : s.words) rig.cable.QueueReplyWord(word);
      Bytes image = MakeImage(5000);
      DownloadReport report = rig.Send(image);
      ASSERT_TRUE(report.ok()) << report.message;
      EXPECT_TRUE(report.loaderUploaded);
      EXPECT_EQ(rig.cable.ramImage(), image);
      EXPECT_EQ(rig.cable.unexpectedWords(), 0u);
      EXPECT_EQ(rig.cable.pendingReplyBytes(), 0u);
    }
  }
}

TEST(DownloadImageChecks, ImagesShorterThanAHeaderAreRefusedBeforeTheCable) {
  for (std::uint32_t kind : {protocol::kCartNone, protocol::kCartSharp}) {
    for (std::size_t size : {0u, 4u, 191u}) {
      SCOPED_TRACE(size);
      Rig rig;
      rig.Flash(kind, 0x100000, 0x10000);
      DownloadReport report = rig.Send(MakeImage(size));
      EXPECT_FALSE(report.ok());
      EXPECT_THAT(report.message, HasSubstr("192"));
      EXPECT_TRUE(rig.cable.events().empty());
    }
  }
  Rig rig;
  EXPECT_TRUE(rig.Send(MakeImage(192)).ok());
}

// Past an image of odd length the flash stays erased.
TEST(DownloadPadding, FlashPastAnOddLengthImageStaysErased) {
  for (std::size_t size : {1001u, 1002u, 1003u}) {
    SCOPED_TRACE(size);
    Rig rig;
    rig.Flash(protocol::kCartSharp, 0x100000, 0x10000);
    Bytes image = MakeImage(size);
    ASSERT_TRUE(rig.Send(image).ok());
    EXPECT_TRUE(rig.Cart(0, size) == image);
    EXPECT_EQ(rig.Cart(size, 4), Bytes(4, 0xFF));
  }
}

// 50 words: (50 + 1) * 100 / 50 would show 102.
TEST(DownloadProgress, NeverShowsMoreThanOneHundred) {
  Rig rig;
  ASSERT_TRUE(rig.Send(MakeImage(200)).ok());
  EXPECT_EQ(rig.status.positions, std::vector<int>{100});
  EXPECT_EQ(rig.status.texts, std::vector<std::string>{"100"});
}

// A slot answer is taken only on the search's 32 KB steps, inside the
// cartridge, where the header holds the image's title; any other answer is
// garbled, and nothing is written.
TEST(DownloadSlotAnswers, OnlyConfirmedAnswersOnThirtyTwoKilobyteStepsAreTaken) {
  const Bytes image = MakeImage(5000);
  struct Case {
    std::uint32_t answer;
    std::optional<std::uint32_t> offset;  // of the FlashWrite; none: refused as garbled
  } cases[] = {
      {0x080680A0, 0x60000},     {0x080680A4, std::nullopt}, {0x080684A0, std::nullopt},
      {0x08068000, std::nullopt}, {0x080000A0, std::nullopt}, {0x0A0, std::nullopt},
      {0x080700A0, std::nullopt},  // on a step, but the title there is not the image's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Rig rig;
    Bytes cart = LoaderCartridge(0x400000);
    std::copy(image.begin(), image.begin() + 1024, cart.begin() + 0x68000);
    rig.Flash(protocol::kCartIntelSingle, 0x400000, 0x20000, cart);
    rig.cable.console.slotAnswer = c.answer;
    DownloadReport report = rig.Send(image);
    if (c.offset) {
      ASSERT_TRUE(report.ok()) << report.message;
      EXPECT_EQ(rig.cable.flashWriteOffsets(), std::vector<std::uint32_t>{*c.offset});
    } else {
      EXPECT_EQ(report.result, DownloadResult::kAnswerRejected);
      EXPECT_THAT(report.message, HasSubstr("Nothing was written"));
      EXPECT_TRUE(rig.cable.flashWriteOffsets().empty());
      EXPECT_TRUE(rig.cable.console.cartridge == cart);
    }
  }
}

// An image as the builder lays it out: the emulator, then each ROM behind a
// 48-byte entry header (title, ROM size, flags, follow address, reserved).
Bytes BuiltImage(std::size_t emulatorBytes, const std::vector<std::pair<std::string, std::uint32_t>>& roms) {
  Bytes image = MakeImage(emulatorBytes);
  for (const auto& [title, size] : roms) {
    Bytes header(48, 0);
    std::memcpy(header.data(), title.data(), title.size());
    for (int i = 0; i < 4; ++i) header[32 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    image.insert(image.end(), header.begin(), header.end());
    Bytes rom(size, 0x4E);
    image.insert(image.end(), rom.begin(), rom.end());
  }
  return image;
}

TEST(DownloadOversize, RefusedImagesNameTheEntriesThatDoNotFitAndWriteNothing) {
  const Bytes image = BuiltImage(20000, {{"First", 100000}, {"", 40000}, {"Third one", 120000}, {"Fourth", 16}});
  ASSERT_GT(image.size(), kRamCapacity);
  for (bool refuse : {true, false}) {
    SCOPED_TRACE(refuse);
    Rig rig;
    rig.fs.SetFile(kImagePath, image);
    DownloadReport report = rig.session.DownloadImage(
        {.imagePath = kImagePath, .oversize = refuse ? OversizeImage::kRefuse : OversizeImage::kTruncate});
    if (refuse) {
      EXPECT_EQ(report.result, DownloadResult::kImageTooLarge);
      EXPECT_EQ(report.message,
                "The image is " + std::to_string(image.size()) + " bytes, but the console's work RAM has room for "
                "262144 bytes. Entries that do not fit: 3 \"Third one\", 4 \"Fourth\". Nothing was written.");
      EXPECT_FALSE(rig.cable.ramStarted());
      EXPECT_EQ(rig.cable.variables[1], protocol::kSessionMarker) << "the idle loader may be reused";
    } else {
      ASSERT_TRUE(report.ok()) << report.message;
      ASSERT_EQ(rig.status.messages.size(), 1u);
      EXPECT_EQ(rig.status.messages[0].text, "Output size is too big, so truncated !!");
      EXPECT_EQ(rig.cable.ramStarted(), kRamCapacity);
    }
  }
}

TEST(DownloadOversize, FlashRoomCountsFromWhereTheWriteStarts) {
  Rig rig;
  rig.Flash(protocol::kCartSharp, 0x40000, 0x10000);
  const Bytes image = BuiltImage(0x1000, {{"Fits", 0x30000}, {"Does not", 0x10000}});
  rig.fs.SetFile(kImagePath, image);
  DownloadReport report = rig.session.DownloadImage({.imagePath = kImagePath, .oversize = OversizeImage::kRefuse});
  EXPECT_EQ(report.result, DownloadResult::kImageTooLarge);
  EXPECT_THAT(report.message, HasSubstr("cartridge has room for 262144 bytes from 0x08000000"));
  EXPECT_THAT(report.message, HasSubstr("Entries that do not fit: 2 \"Does not\"."));
  EXPECT_TRUE(rig.cable.flashWriteOffsets().empty());
}

TEST(DownloadOptionsOnRam, VerifyAndChangedOnlySayTheyDoNotApply) {
  Rig rig;
  rig.fs.SetFile(kImagePath, MakeImage(5000));
  DownloadReport report = rig.session.DownloadImage({.imagePath = kImagePath, .verify = true, .changedOnly = true});
  ASSERT_TRUE(report.ok()) << report.message;
  ASSERT_EQ(report.notes.size(), 2u);
  EXPECT_THAT(report.notes[0], HasSubstr("Verify does not apply"));
  EXPECT_THAT(report.notes[1], HasSubstr("Changed-only does not apply"));
  EXPECT_EQ(rig.cable.ramImage().size(), 5000u);
}

// Fault 3: an answer to CartInfo that no loader can give decides nothing:
// nothing is erased or sent.
TEST(DownloadCartridgeFacts, AnswersNoLoaderCanGiveWriteNothing) {
  struct Case {
    std::uint32_t kind, capacity, blockSize;
    const char* named;
  } cases[] = {
      {86868, 0x400000, 0x20000, "kind 86868"},
      {protocol::kCartIntelSingle, 0x400000, 0x20001, "erase block 0x00020001"},
      {protocol::kCartIntelSingle, 0x4000000, 0x20000, "capacity 0x04000000"},
      {protocol::kCartIntelPair, 0x400000, 0x800000, "erase block 0x00800000"},
      {protocol::kCartIntelPair, 0x400000, 0, "erase block 0x00000000"},
      {protocol::kCartNone, 0x100000, 0, "capacity 0x00100000"},
      {protocol::kCartRom, 0x100000, 0x10000, "erase block 0x00010000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    Rig rig;
    Bytes cart = LoaderCartridge(0x400000);
    rig.Flash(c.kind, c.capacity, c.blockSize, cart);
    DownloadReport report = rig.Send(MakeImage(5000));
    EXPECT_EQ(report.result, DownloadResult::kAnswerRejected);
    EXPECT_THAT(report.message, HasSubstr(c.named));
    EXPECT_TRUE(rig.cable.flashWriteOffsets().empty());
    EXPECT_FALSE(rig.cable.ramStarted());
    EXPECT_TRUE(rig.cable.console.cartridge == cart);
  }
}

// Fault 7: the link stalls part way through the stream, behind a cable
// server that does not answer writes. The stall is noticed within one
// transfer's time limit, the progress never shows what did not arrive, and
// the message says how much reached the console.
struct ServedRig : ServedCable {
  ServedRig() {
    cable.console.saveType = protocol::kSaveSram32K;
    cable.console.cartKind = protocol::kCartIntelSingle;
    cable.console.capacity = 0x400000;
    cable.console.blockSize = 0x20000;
    cable.console.cartridge = Bytes(0x400000, 0xFF);
  }
  DownloadReport Send(const Bytes& image) {
    fs.SetFile(kImagePath, image);
    DownloadSession session(*client, clock, fs, status, Bytes(40, 0xEE));
    return session.DownloadImage({kImagePath});
  }

  MemoryFileSystem fs;
  RecordingStatus status;
};

TEST(DownloadStall, IsNoticedWithinOneTransfersLimitAndReportedAsItIs) {
  const Bytes image = MakeImage(6 * 32768);
  std::size_t stallAt = 0;
  {
    ServedRig dry;
    ASSERT_TRUE(dry.Send(image).ok());
    stallAt = TransferIndex(dry.cable.events(), "data 8192", 2);
  }
  ServedRig rig;
  rig.cable.FailTransfer(stallAt, CableStatus::kTimedOut, true);
  DownloadReport report = rig.Send(image);
  ASSERT_FALSE(report.ok());
  EXPECT_THAT(report.message, ::testing::Not(HasSubstr("The whole image was sent")));
  EXPECT_THAT(report.message, HasSubstr("65536 of 196608 bytes reached the console"));
  // One chunk's limit and the read's own, then the session variable cleared:
  // not the limits of every chunk after it.
  EXPECT_LT(rig.clock.NowMs(), 40000u) << "noticed after " << rig.clock.NowMs() << " ms";
  for (int position : rig.status.positions) EXPECT_LT(position, 100);
}

}  // namespace
}  // namespace zorbly::cable
