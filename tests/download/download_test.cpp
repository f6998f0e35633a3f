// Downloads end to end: the download session, the real loader binary, and
// the virtual cable with a simulated console and cartridge behind it.

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cable/cable_protocol.h"
#include "core/cable/download_session.h"
#include "core/io/memory_file_system.h"
#include "core/io/memory_state_folder.h"
#include "loader/host/console_loader.h"
#include "loader/include/remote_protocol.h"
#include "sim/cable/virtual_cable.h"
#include "sim/cartridge/flash_catalogue.h"
#include "tests/cable/recording_status.h"

namespace zorbly::sim {
namespace {

using cable::CableStatus;
using cable::DownloadReport;
using cable::DownloadResult;

constexpr char kImagePath[] = "out/image.gba";

// An image whose bytes differ from their neighbours, with a header title and
// game code at 160..175 that name it.
std::vector<std::uint8_t> MakeImage(std::size_t size, const char (&titleAndCode)[17], std::uint32_t seed = 1) {
  std::vector<std::uint8_t> image(size);
  std::uint32_t x = seed * 2654435761u + 7;
  for (auto& b : image) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  if (size >= 176) std::memcpy(image.data() + 160, titleAndCode, 16);
  return image;
}

struct Rig {
  explicit Rig(VirtualConsoleOptions options = {}) {
    std::string error;
    cable = VirtualCable::Create(options, error);
    EXPECT_NE(cable, nullptr) << error;
    session = std::make_unique<cable::DownloadSession>(
        *cable, *cable, fs, status, std::span<const std::uint8_t>(ConsoleLoader, ConsoleLoaderSize));
    session->SetStateFolder(&journals);
  }

  DownloadReport Download(const std::vector<std::uint8_t>& image) {
    fs.SetFile(kImagePath, image);
    status = {};
    return session->DownloadImage({kImagePath});
  }

  std::vector<std::uint8_t> Cartridge(std::uint32_t offset, std::uint32_t count) {
    return cable->slot().CartridgeBytes(count, offset);
  }
  void PokeBytes(std::uint32_t offset, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      cable->slot().flash->Poke(offset + static_cast<std::uint32_t>(i),
                                static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8));
    }
  }

  std::unique_ptr<VirtualCable> cable;
  MemoryFileSystem fs;
  MemoryStateFolder journals;
  cable::RecordingStatus status;
  std::unique_ptr<cable::DownloadSession> session;
};

// Where two byte runs first differ, or -1: keeps failure output short.
long FirstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a == b) return -1;
  const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return static_cast<long>(at.first - a.begin());
}

bool ShowedTruncation(const cable::RecordingStatus& status) {
  return std::any_of(status.messages.begin(), status.messages.end(),
                     [](const BuildMessage& m) { return m.text == cable::kTruncatedText; });
}

TEST(DownloadTest, RamTargetTakesTheFirst256KbAndStartsThem) {
  for (const char* cart : {"none", "rom"}) {
    SCOPED_TRACE(cart);
    VirtualConsoleOptions options;
    options.cart = cart;
    Rig rig(options);
    // The image starts with a program that leaves a mark: ldr r0, =0x03000100; mov r1, #0x55; str r1, [r0]; b .
    auto image = MakeImage(300000, "RAM IMAGE   ZRAM");
    const std::uint32_t program[] = {0xE59F0008, 0xE3A01055, 0xE5801000, 0xEAFFFFFE, 0x03000100};
    std::memcpy(image.data(), program, sizeof program);

    const DownloadReport report = rig.Download(image);
    ASSERT_TRUE(report.ok()) << report.message;
    EXPECT_FALSE(report.toFlash);
    EXPECT_TRUE(ShowedTruncation(rig.status));
    EXPECT_EQ(report.sendBytes, 262144u);
    EXPECT_EQ(rig.status.positions.size(), 8u) << "8 chunks of 32 KB";
    EXPECT_EQ(rig.status.positions.back(), 100);
    EXPECT_EQ(rig.cable->console().state(), VirtualConsole::State::kStarted);
    EXPECT_FALSE(rig.cable->console().startedInCartridge()) << "no FlashEnd after a RAM load";
    EXPECT_EQ(rig.cable->variable(1), 0u);
    Console& console = *rig.cable->console().console();
    EXPECT_EQ(FirstDifference(console.ReadBytes(0x02000000, 262144),
                              std::vector<std::uint8_t>(image.begin(), image.begin() + 262144)),
              -1);

    std::string error;
    ASSERT_TRUE(rig.cable->Finish(error)) << error;
    EXPECT_EQ(console.Read32(0x03000100), 0x55u) << "the image ran";
  }
}

class FlashKindTest : public ::testing::TestWithParam<std::string> {};

TEST_P(FlashKindTest, CartridgeHoldsTheImageAndNothingElseChanged) {
  const CatalogueCartridge& entry = FindInCatalogue(GetParam());
  VirtualConsoleOptions options;
  options.cart = entry.name;
  Rig rig(options);
  // Data in the block after the image's last block and at the very end.
  constexpr std::uint32_t kLength = 100003;  // not a whole number of words
  const std::uint32_t after = (kLength + entry.blockSize - 1) / entry.blockSize * entry.blockSize;
  const auto keep = MakeImage(64, "                ", 9);
  rig.PokeBytes(after, keep);
  rig.PokeBytes(entry.capacity - 64, keep);

  const auto image = MakeImage(kLength, "FLASH IMAGE ZFLS");
  const DownloadReport report = rig.Download(image);
  ASSERT_TRUE(report.ok()) << report.message;
  EXPECT_TRUE(report.toFlash);
  ASSERT_TRUE(report.cartridge.has_value());
  EXPECT_EQ(report.cartridge->cartKind, entry.kind);
  EXPECT_EQ(report.writeAddress, 0x08000000u);
  EXPECT_TRUE(rig.cable->console().startedInCartridge());

  EXPECT_EQ(FirstDifference(rig.Cartridge(0, kLength), image), -1);
  EXPECT_EQ(rig.Cartridge(kLength, 1), std::vector<std::uint8_t>{0xFF}) << "flash past the image stays erased";
  EXPECT_EQ(rig.Cartridge(after, 64), keep);
  EXPECT_EQ(rig.Cartridge(entry.capacity - 64, 64), keep);
  EXPECT_TRUE(rig.cable->slot().flash->AllInReadArrayMode());
}

std::vector<std::string> CatalogueNames() {
  std::vector<std::string> names;
  for (const auto& entry : FlashCatalogue()) names.push_back(entry.name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(EveryCatalogueCartridge, FlashKindTest, ::testing::ValuesIn(CatalogueNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

struct EarlierCopyCase {
  std::string cart;
  std::uint32_t copyAt;       // where the earlier copy starts
  std::uint32_t blockStart;   // start of its erase block
};

class EarlierCopyTest : public ::testing::TestWithParam<EarlierCopyCase> {};

TEST_P(EarlierCopyTest, IsOverwrittenInPlaceKeepingWhatPrecedesItInItsBlock) {
  const EarlierCopyCase& c = GetParam();
  VirtualConsoleOptions options;
  options.cart = c.cart;
  Rig rig(options);
  // A cartridge whose first image is the loader, an image in front of the
  // earlier copy, and the earlier copy itself.
  auto front = MakeImage(c.copyAt, "GBA_Loader32GL32", 3);
  rig.PokeBytes(0, front);
  const auto earlier = MakeImage(0x10000, "SAME GAME   ZSAM", 4);
  rig.PokeBytes(c.copyAt, earlier);

  const auto image = MakeImage(0x18000, "SAME GAME   ZSAM", 5);
  const DownloadReport report = rig.Download(image);
  ASSERT_TRUE(report.ok()) << report.message;
  EXPECT_TRUE(report.earlierCopyFound);
  EXPECT_EQ(report.writeAddress, 0x08000000u + c.blockStart);
  EXPECT_EQ(report.prefixBytes, c.copyAt - c.blockStart);
  EXPECT_EQ(FirstDifference(rig.Cartridge(0, c.copyAt), front), -1) << "everything in front of the copy is kept";
  EXPECT_EQ(FirstDifference(rig.Cartridge(c.copyAt, static_cast<std::uint32_t>(image.size())), image), -1);
}

INSTANTIATE_TEST_SUITE_P(
    BlockSizes, EarlierCopyTest,
    ::testing::Values(EarlierCopyCase{"intel-0016", 0x68000, 0x60000},         // 128 KB blocks, 32 KB prefix
                      EarlierCopyCase{"intel-0016-pair", 0x78000, 0x40000},    // 256 KB blocks, 224 KB prefix
                      EarlierCopyCase{"intel-0016-pair", 0x80000, 0x80000}));  // on a block boundary: no prefix

TEST(DownloadTest, RunningLoaderIsReusedWithTheFactsLeftInTheCable) {
  VirtualConsoleOptions options;
  options.cart = "intel-0016";
  Rig rig(options);
  // An earlier session uploaded the loader and left its facts in the cable,
  // here claiming a 128 KB cartridge, which the session must believe.
  cable::CableProtocol protocol(*rig.cable);
  ASSERT_EQ(rig.cable->Open(), CableStatus::kOk);
  while ((rig.cable->variable(0) & 3) != 3) {
    std::uint32_t status = 0;
    ASSERT_EQ(protocol.ReadVariable(cable::CableVariable::kStatus, status), CableStatus::kOk);
    if ((status & 3) == 3) break;
    rig.cable->Sleep(100);
  }
  const std::uint32_t length = static_cast<std::uint32_t>(ConsoleLoaderSize);
  ASSERT_EQ(protocol.BootWrite(std::span(reinterpret_cast<const std::uint8_t*>(&length), 4)), CableStatus::kOk);
  ASSERT_EQ(protocol.BootWrite(std::span(ConsoleLoader, ConsoleLoaderSize)), CableStatus::kOk);
  std::uint8_t answer[12] = {};
  ASSERT_EQ(protocol.RemoteCall(protocol::kLoaderInfo, 0, 0, 0, std::span(answer, 4)), CableStatus::kOk);
  ASSERT_EQ(protocol.RemoteCall(protocol::kCartInfo, 0, 0, 0, std::span(answer, 12)), CableStatus::kOk);
  ASSERT_EQ(protocol.WriteVariable(cable::CableVariable::kCartKind, 2), CableStatus::kOk);
  ASSERT_EQ(protocol.WriteVariable(cable::CableVariable::kCapacity, 0x20000), CableStatus::kOk);
  ASSERT_EQ(protocol.WriteVariable(cable::CableVariable::kBlockSize, 0x20000), CableStatus::kOk);
  ASSERT_EQ(rig.cable->variable(1), protocol::kSessionMarker);

  const auto image = MakeImage(0x28000, "RUNNING     ZRUN");
  const DownloadReport report = rig.Download(image);
  ASSERT_TRUE(report.ok()) << report.message;
  EXPECT_FALSE(report.loaderUploaded);
  ASSERT_TRUE(report.cartridge.has_value());
  EXPECT_EQ(report.cartridge->capacity, 0x20000u);
  EXPECT_TRUE(ShowedTruncation(rig.status));
  EXPECT_EQ(FirstDifference(rig.Cartridge(0, 0x20000), std::vector<std::uint8_t>(image.begin(), image.begin() + 0x20000)), -1);
}

TEST(DownloadTest, StrayWordsBeforeADownloadAreRealignedAway) {
  for (std::uint32_t strays : {1u, 2u, 3u, 7u}) {
    SCOPED_TRACE(strays);
    VirtualConsoleOptions options;
    options.cart = "intel-0016";
    options.strayWordsAtOpen = strays;
    Rig rig(options);
    const auto image = MakeImage(40000, "STRAYS      ZSTR");
    const DownloadReport report = rig.Download(image);
    ASSERT_TRUE(report.ok()) << report.message;
    ASSERT_TRUE(report.cartridge.has_value());
    EXPECT_EQ(report.cartridge->cartKind, 2u);
    EXPECT_EQ(report.cartridge->capacity, 0x400000u);
    EXPECT_EQ(FirstDifference(rig.Cartridge(0, 40000), image), -1);
    EXPECT_EQ(rig.cable->unreadReplyBytes(), 0u);
  }
}

TEST(DownloadTest, ProgressOfA1MbImageShows3AfterTheFirstChunkAnd100AtTheEnd) {
  VirtualConsoleOptions options;
  options.cart = "intel-0016";
  Rig rig(options);
  const DownloadReport report = rig.Download(MakeImage(1048576, "ONE MEGABYTEZONE"));
  ASSERT_TRUE(report.ok()) << report.message;
  ASSERT_EQ(rig.status.positions.size(), 32u);
  EXPECT_EQ(rig.status.positions.front(), 3);
  EXPECT_EQ(rig.status.texts.front(), "  3");
  EXPECT_EQ(rig.status.positions.back(), 100);
  EXPECT_EQ(rig.status.texts.back(), "100");
  // 262,148 link words at 16 us are the least the stream can take.
  EXPECT_GE(rig.cable->time().linkNs(), 262148ull * SimulatedTime::kLinkWordNs);
}

// Over data the chip erases and programs slower than the link runs: the
// link gets a ring's worth ahead, and the percentage says how much is
// written, not how much is sent, so it never sits near 100 while a quarter
// of the time is still to come.
TEST(DownloadTest, ProgressKeepsPaceWithTheChipNotWithTheLink) {
  VirtualConsoleOptions options;
  options.cart = "intel-0016";
  Rig rig(options);
  const auto image = MakeImage(1048576, "ONE MEGABYTEZONE");
  ASSERT_TRUE(rig.Download(image).ok());
  const std::uint64_t startMs = rig.cable->NowMs();
  rig.status = {};
  rig.status.clock = rig.cable.get();
  ASSERT_TRUE(rig.session->DownloadImage({kImagePath}).ok());
  const std::uint64_t totalMs = rig.cable->NowMs() - startMs;
  const std::vector<int>& positions = rig.status.positions;
  ASSERT_GE(positions.size(), 2u);
  EXPECT_EQ(positions.back(), 100);
  for (std::size_t i = 0; i + 1 < positions.size(); ++i) {
    EXPECT_LE(positions[i], positions[i + 1]) << "never backwards";
    const double timeLeft = static_cast<double>(startMs + totalMs - rig.status.positionMs[i]) / static_cast<double>(totalMs);
    if (i + 2 == positions.size()) {
      EXPECT_LE(timeLeft, (100 - positions[i]) / 100.0 + 0.1)
          << positions[i] << "% shown with " << timeLeft * 100 << "% of the time still to come";
    }
  }
}

struct FaultCase {
  std::string name;
  std::function<void(VirtualConsoleOptions&)> inject;
  DownloadResult result;
  std::string says;  // part of the message
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, EndsWithAClearMessageAndTheNextDownloadWorks) {
  const FaultCase& c = GetParam();
  VirtualConsoleOptions options;
  options.cart = "intel-0016";
  c.inject(options);
  Rig rig(options);
  const auto image = MakeImage(200000, "FAULTY      ZFLT");

  const DownloadReport failed = rig.Download(image);
  EXPECT_EQ(failed.result, c.result) << failed.message;
  EXPECT_NE(failed.message.find(c.says), std::string::npos) << failed.message;
  ASSERT_FALSE(rig.status.messages.empty());
  EXPECT_EQ(rig.status.messages.back().text, failed.message);
  EXPECT_FALSE(rig.status.progressShown);
  EXPECT_FALSE(rig.status.waitingShown);

  rig.cable->SetReadyAfter(300);  // the user switches the console on (again)
  const DownloadReport next = rig.Download(image);
  ASSERT_TRUE(next.ok()) << next.message;
  EXPECT_TRUE(next.loaderUploaded);
  EXPECT_EQ(FirstDifference(rig.Cartridge(0, 200000), image), -1);
  EXPECT_TRUE(rig.cable->console().startedInCartridge());
}

INSTANTIATE_TEST_SUITE_P(
    InjectedFaults, FaultTest,
    ::testing::Values(
        FaultCase{"StallInTheStream", [](VirtualConsoleOptions& o) { o.stallAtLinkWord = 20000; },
                  DownloadResult::kCableNotAnswering, "may be erased or half-written"},
        FaultCase{"StallInTheFirstCall", [](VirtualConsoleOptions& o) { o.stallAtLinkWord = 1; },
                  DownloadResult::kCableNotAnswering, "stopped answering"},
        FaultCase{"UnpluggedInTheStream", [](VirtualConsoleOptions& o) { o.unplugAtLinkWord = 30000; },
                  DownloadResult::kCableNotAnswering, "may be erased or half-written"},
        FaultCase{"DroppedReplyWord", [](VirtualConsoleOptions& o) { o.dropReplyWord = 2; },
                  DownloadResult::kCableNotAnswering, "stopped answering"},
        FaultCase{"ConsoleNeverReady", [](VirtualConsoleOptions& o) { o.readyAfterMs.reset(); },
                  DownloadResult::kConsoleNotReady, "START and SELECT"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zorbly::sim
