// The virtual cable driven packet by packet, with the real loader behind it.

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "sim/cartridge/flash_catalogue.h"
#include "tests/virtual_cable/raw_host.h"

namespace zorbly::sim::testing {
namespace {

using protocol::kSessionMarker;
using protocol::kSyncMarker;

std::filesystem::path TempDir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("zorbly_vcable_" + name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Asks for the sync marker once and reads words until it arrives: every
// word before it is stale, and nothing after it is.
void Realign(RawHost& host) {
  const auto marker = Bytes(std::span(&kSyncMarker, 1));
  ASSERT_EQ(host.Command({0x03, 0x82, marker[0], marker[1], marker[2], marker[3]}), CableStatus::kOk);
  ASSERT_EQ(host.Command({0x03, 2}), CableStatus::kOk);
  std::uint32_t word = 0;
  for (int i = 0; i < 100 && word != kSyncMarker; ++i) ASSERT_EQ(host.ReadWord(word), CableStatus::kOk);
  EXPECT_EQ(word, kSyncMarker);
  host.WriteVariable(2, 0);
}

void WaitForConsole(RawHost& host, VirtualCable& cable) {
  for (int i = 0; i < 100 && (host.ReadVariable(0) & 3) != 3; ++i) cable.Sleep(100);
  ASSERT_EQ(host.ReadVariable(0) & 3, 3u);
}

TEST(VirtualCableTest, VariablesKeepWhatWasWrittenAndAnswersFormOneStream) {
  VirtualConsoleOptions options;
  options.readyAfterMs = 500;
  auto cable = MakeCable(options);
  RawHost host(*cable);

  EXPECT_EQ(host.ReadVariable(0), 0u);
  cable->Sleep(499);
  EXPECT_EQ(host.ReadVariable(0), 0u);
  cable->Sleep(1);
  EXPECT_EQ(host.ReadVariable(0), 3u);
  host.WriteVariable(0, 0);  // not the host's to change
  EXPECT_EQ(host.ReadVariable(0), 3u);

  EXPECT_EQ(host.ReadVariable(1), 0u);
  for (int id : {2, 3, 4, 5, 6}) host.WriteVariable(id, 0x1000u + id);
  for (int id : {2, 3, 4, 5, 6}) EXPECT_EQ(host.ReadVariable(id), 0x1000u + id);

  // Two questions, then two reads: the first answer comes first.
  ASSERT_EQ(host.Command({0x03, 4}), CableStatus::kOk);
  ASSERT_EQ(host.Command({0x03, 0x85, 1, 0, 0, 0}), CableStatus::kOk);
  ASSERT_EQ(host.Command({0x03, 5}), CableStatus::kOk);
  std::uint32_t word = 0;
  ASSERT_EQ(host.ReadWord(word), CableStatus::kOk);
  EXPECT_EQ(word, 0x1004u);
  ASSERT_EQ(host.ReadWord(word), CableStatus::kOk);  // the write's own answer
  ASSERT_EQ(host.ReadWord(word), CableStatus::kOk);
  EXPECT_EQ(word, 1u);
  EXPECT_EQ(cable->unreadReplyBytes(), 0u);
  EXPECT_EQ(host.ReadWord(word), CableStatus::kTimedOut);
}

TEST(VirtualCableTest, RefusesPacketsItDoesNotKnow) {
  auto cable = MakeCable();
  RawHost host(*cable);
  const std::vector<std::vector<std::uint8_t>> bad = {
      {},                                     // nothing
      {0x07, 0},                              // no such command
      {0x03, 7},                              // no variable 7
      {0x03, 0x82, 1, 0},                     // variable write cut short
      {0x00, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // call of 3 words
      {0x02, 1, 0, 0x0B, 0, 0, 0, 0},         // boot write with another selector
      {0x01, 1},                              // bulk read cut short
  };
  for (const auto& packet : bad) EXPECT_EQ(host.Command(packet), CableStatus::kFailed) << packet.size();
  EXPECT_EQ(cable->unreadReplyBytes(), 0u);
  // Data nobody announced is not taken.
  const std::uint32_t word = 1;
  EXPECT_EQ(cable->WriteData(Bytes(std::span(&word, 1)), kTimeoutMs), CableStatus::kTimedOut);
}

TEST(VirtualCableTest, ConsoleNeverReadyTakesNoBootUntilSwitchedOn) {
  VirtualConsoleOptions options;
  options.readyAfterMs.reset();
  auto cable = MakeCable(options);
  RawHost host(*cable);
  cable->Sleep(600'000);
  EXPECT_EQ(host.ReadVariable(0), 0u);
  const std::uint32_t length = 4;
  EXPECT_EQ(host.BootWrite(std::span(&length, 1)), CableStatus::kTimedOut);

  cable->SetReadyAfter(200);
  cable->Sleep(200);
  EXPECT_EQ(host.ReadVariable(0), 3u);
  host.Upload();
  EXPECT_EQ(host.ReadVariable(1), kSessionMarker);
}

struct SlotCase {
  std::string cart;
  std::string save;
  std::uint32_t kind;
  std::uint32_t capacity;
  std::uint32_t blockSize;
  std::uint32_t saveType;
};

void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.cart << "/" << c.save; }

class SlotTest : public ::testing::TestWithParam<SlotCase> {};

TEST_P(SlotTest, UploadedLoaderReportsWhatIsInTheSlot) {
  const SlotCase& c = GetParam();
  VirtualConsoleOptions options;
  options.cart = c.cart;
  options.save = c.save;
  auto cable = MakeCable(options);
  // Backup memory that has been used.
  for (std::size_t i = 0; i < cable->slot().saveData.size(); ++i) cable->slot().saveData[i] = static_cast<std::uint8_t>(i * 7);
  RawHost host(*cable);
  WaitForConsole(host, *cable);
  host.Upload();
  EXPECT_EQ(host.ReadVariable(1), kSessionMarker);
  EXPECT_EQ(host.Ask(protocol::kLoaderInfo, 1), std::vector<std::uint32_t>{c.saveType});
  const std::vector<std::uint32_t> facts = host.Ask(protocol::kCartInfo, 3);
  ASSERT_EQ(facts.size(), 3u);
  EXPECT_EQ(facts[0], c.kind);
  if (c.kind >= 2) {
    EXPECT_EQ(facts[1], c.capacity);
    EXPECT_EQ(facts[2], c.blockSize);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Slots, SlotTest,
    ::testing::Values(SlotCase{"none", "none", 0, 0, 0, protocol::kSaveNone},
                      SlotCase{"rom", "sram32k", 1, 0, 0, protocol::kSaveSram32K},
                      SlotCase{"2", "sram128k", 2, 0x400000, 0x20000, protocol::kSaveSramBanked},
                      SlotCase{"intel-0017-pair", "flash128k", 3, 0x1000000, 0x40000, protocol::kSaveFlash128K},
                      SlotCase{"5", "none", 5, 0x100000, 0x10000, protocol::kSaveNone},
                      SlotCase{"none", "flash64k", 0, 0, 0, protocol::kSaveFlash64K},
                      SlotCase{"sequence-22c4", "eeprom8k", 6, 0x200000, 0x10000, protocol::kSaveEeprom8K},
                      SlotCase{"intel-8896-pair", "none", 8, 0x800000, 0x20000, protocol::kSaveNone},
                      SlotCase{"none", "7", 0, 0, 0, protocol::kSaveCartFlash}));

TEST(VirtualCableTest, UnknownNamesAreRefusedWithTheChoices) {
  for (auto [cart, save] : {std::pair{"intel-9999", "none"}, {"10", "none"}, {"none", "sram1k"}, {"none", "8"},
                             {"intel-0016", "cartflash"}}) {
    VirtualConsoleOptions options;
    options.cart = cart;
    options.save = save;
    std::string error;
    EXPECT_EQ(VirtualCable::Create(options, error), nullptr) << cart << " " << save;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(VirtualCable::CartridgeList().size(), FlashCatalogue().size());
}

TEST(VirtualCableTest, RamLoadRestartsIntoTheImageAndEndsTheSession) {
  VirtualConsoleOptions options;
  const auto dir = TempDir("ram");
  options.bannerScreenshotPath = (dir / "banner.png").string();
  options.screenshotPath = (dir / "started.png").string();
  auto cable = MakeCable(options);
  RawHost host(*cable);
  WaitForConsole(host, *cable);
  host.Upload();
  EXPECT_TRUE(std::filesystem::exists(options.bannerScreenshotPath));

  // ldr r0, =0x03000100; mov r1, #0x55; str r1, [r0]; b .
  const std::vector<std::uint32_t> program = {0xE59F0008, 0xE3A01055, 0xE5801000, 0xEAFFFFFE, 0x03000100};
  const std::uint64_t before = cable->NowMs();
  ASSERT_EQ(host.Call(protocol::kRamLoad, static_cast<std::uint32_t>(program.size() * 4)), CableStatus::kOk);
  ASSERT_EQ(host.BulkWrite(program), CableStatus::kOk);
  EXPECT_EQ(cable->console().state(), VirtualConsole::State::kStarted);
  EXPECT_FALSE(cable->console().startedInCartridge());
  EXPECT_EQ(host.ReadVariable(1), 0u);
  EXPECT_GE(cable->time().linkWords(), 9u);
  EXPECT_GE(cable->NowMs(), before);

  // Nobody takes calls any more.
  EXPECT_EQ(host.Call(protocol::kLoaderInfo), CableStatus::kTimedOut);

  std::string error;
  ASSERT_TRUE(cable->Finish(error)) << error;
  EXPECT_EQ(cable->console().console()->Read32(0x03000100), 0x55u);
  EXPECT_TRUE(std::filesystem::exists(options.screenshotPath));
  std::filesystem::remove_all(dir);
}

TEST(VirtualCableTest, LinkWordsAndChipBusyTimeAddUpInSimulatedTime) {
  VirtualConsoleOptions options;
  options.cart = "intel-0016";
  auto cable = MakeCable(options);
  RawHost host(*cable);
  WaitForConsole(host, *cable);
  host.Upload();
  host.Ask(protocol::kLoaderInfo, 1);
  host.Ask(protocol::kCartInfo, 3);

  cable->slot().flash->Poke(0x100, 0x0000);  // the block holds data, so it must be erased
  const std::uint64_t before = cable->time().NowNs();
  const std::vector<std::uint32_t> data(8192, 0x12345678);
  ASSERT_EQ(host.Call(protocol::kFlashWrite, 0, 8192 * 4), CableStatus::kOk);
  ASSERT_EQ(host.BulkWrite(data), CableStatus::kOk);
  const std::uint64_t spent = cable->time().NowNs() - before;
  // 8,196 words at 16 us, one 128 KB block erase (1 s) and 32 KB of buffered programming.
  EXPECT_GE(spent, 8196 * SimulatedTime::kLinkWordNs + 1'000'000'000ull);
  EXPECT_LT(spent, 8196 * SimulatedTime::kLinkWordNs + 1'000'000'000ull + 32768 * 6'800ull + 100'000'000ull);
  EXPECT_EQ(cable->slot().timedFlash->erases(), 1u);
}

TEST(VirtualCableTest, CartFileKeepsCartridgeAndBackupBetweenRuns) {
  const auto dir = TempDir("cartfile");
  VirtualConsoleOptions options;
  options.cart = "sequence-22da";
  options.save = "sram32k";
  options.cartFile = (dir / "cart.bin").string();
  const std::vector<std::uint32_t> data = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
  {
    auto cable = MakeCable(options);
    RawHost host(*cable);
    WaitForConsole(host, *cable);
    host.Upload();
    host.Ask(protocol::kLoaderInfo, 1);
    host.Ask(protocol::kCartInfo, 3);
    ASSERT_EQ(host.Call(protocol::kFlashWrite, 0x10000, 16), CableStatus::kOk);
    ASSERT_EQ(host.BulkWrite(data), CableStatus::kOk);
    cable->slot().saveData[5] = 0xA5;
    ASSERT_EQ(host.Call(protocol::kFlashEnd), CableStatus::kOk);
    EXPECT_TRUE(cable->console().startedInCartridge());
    std::string error;
    ASSERT_TRUE(cable->Finish(error)) << error;
  }
  EXPECT_EQ(std::filesystem::file_size(options.cartFile), 0x100000u);
  EXPECT_EQ(std::filesystem::file_size(options.cartFile + ".sav"), 0x8000u);
  {
    auto cable = MakeCable(options);
    RawHost host(*cable);
    WaitForConsole(host, *cable);
    host.Upload();
    host.Ask(protocol::kLoaderInfo, 1);
    host.Ask(protocol::kCartInfo, 3);
    EXPECT_EQ(host.Ask(protocol::kReadMemory, 4, 0x08010000, 16), data);
    EXPECT_EQ(cable->slot().saveData[5], 0xA5);
  }
  // A dump of another size is not taken for this cartridge, and stays as it was.
  options.cart = "sequence-22c4";
  std::string error;
  EXPECT_EQ(VirtualCable::Create(options, error), nullptr);
  EXPECT_NE(error.find("holds 1048576 bytes"), std::string::npos) << error;
  EXPECT_EQ(std::filesystem::file_size(options.cartFile), 0x100000u);
  std::filesystem::remove_all(dir);
}

// The cart file holds what the cartridge holds whatever became of the run:
// a failed picture, a download dropped half way, a file that is not one.
TEST(VirtualCableTest, CartFileIsKeptWhateverHappensToTheRun) {
  const auto dir = TempDir("cartkept");
  VirtualConsoleOptions options;
  options.cart = "sequence-22da";
  options.cartFile = (dir / "cart.bin").string();
  options.screenshotPath = (dir / "no-such-folder" / "shot.png").string();
  const std::vector<std::uint32_t> data = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
  auto writeData = [&](VirtualCable& cable, std::uint32_t at) {
    RawHost host(cable);
    WaitForConsole(host, cable);
    host.Upload();
    host.Ask(protocol::kLoaderInfo, 1);
    host.Ask(protocol::kCartInfo, 3);
    ASSERT_EQ(host.Call(protocol::kFlashWrite, at, 16), CableStatus::kOk);
    ASSERT_EQ(host.BulkWrite(data), CableStatus::kOk);
  };
  auto holdsData = [&](std::uint32_t at) {
    std::ifstream in(options.cartFile, std::ios::binary);
    in.seekg(at);
    std::vector<std::uint32_t> words(4);
    in.read(reinterpret_cast<char*>(words.data()), 16);
    return words == data;
  };
  {
    auto cable = MakeCable(options);
    writeData(*cable, 0x10000);
    std::string error;
    EXPECT_FALSE(cable->Finish(error));
    EXPECT_NE(error.find("shot.png (the folder does not exist)"), std::string::npos) << error;
  }
  EXPECT_TRUE(holdsData(0x10000));

  options.screenshotPath.clear();
  {  // stopped without a Finish: the front end keeps the cartridge itself
    auto cable = MakeCable(options);
    writeData(*cable, 0x20000);
    std::string error;
    ASSERT_TRUE(cable->SaveCartridge(error)) << error;
  }
  EXPECT_TRUE(holdsData(0x10000));
  EXPECT_TRUE(holdsData(0x20000));

  // A folder in its place is refused with its reason, before anything runs.
  options.cartFile = dir.string();
  std::string error;
  EXPECT_EQ(VirtualCable::Create(options, error), nullptr);
  EXPECT_NE(error.find("(is a directory)"), std::string::npos) << error;
  std::filesystem::remove_all(dir);
}

// After a fault the host clears the session; the next upload must work.
void RecoverAndUpload(RawHost& host, VirtualCable& cable) {
  ASSERT_EQ(cable.Open(), CableStatus::kOk);
  host.WriteVariable(1, 0);
  Realign(host);
  WaitForConsole(host, cable);
  host.Upload();
  EXPECT_EQ(host.Ask(protocol::kLoaderInfo, 1), std::vector<std::uint32_t>{0});
}

TEST(VirtualCableTest, StalledTransferTimesOutAndTheNextSessionWorks) {
  VirtualConsoleOptions options;
  options.stallAtLinkWord = 2;  // inside the first call
  auto cable = MakeCable(options);
  RawHost host(*cable);
  WaitForConsole(host, *cable);
  host.Upload();
  const std::uint64_t before = cable->NowMs();
  EXPECT_EQ(host.Call(protocol::kLoaderInfo), CableStatus::kTimedOut);
  EXPECT_GE(cable->NowMs() - before, kTimeoutMs);
  RecoverAndUpload(host, *cable);
}

TEST(VirtualCableTest, UnpluggedCableFailsEveryTransferUntilOpenedAgain) {
  VirtualConsoleOptions options;
  options.unplugAtLinkWord = 1;
  auto cable = MakeCable(options);
  RawHost host(*cable);
  WaitForConsole(host, *cable);
  host.Upload();
  host.WriteVariable(4, 9);
  EXPECT_EQ(host.Call(protocol::kLoaderInfo), CableStatus::kDisconnected);
  EXPECT_EQ(host.Command({0x03, 4}), CableStatus::kDisconnected);
  std::uint32_t word = 0;
  EXPECT_EQ(host.ReadWord(word), CableStatus::kDisconnected);
  ASSERT_EQ(cable->Open(), CableStatus::kOk);
  EXPECT_EQ(host.ReadVariable(4), 0u) << "a cable plugged in again starts from power-on";
  RecoverAndUpload(host, *cable);
}

TEST(VirtualCableTest, DroppedReplyWordLeavesTheReadToTimeOut) {
  VirtualConsoleOptions options;
  options.cart = "intel-0016";
  options.dropReplyWord = 1;  // the capacity word of CartInfo
  auto cable = MakeCable(options);
  RawHost host(*cable);
  WaitForConsole(host, *cable);
  host.Upload();
  EXPECT_EQ(host.Call(protocol::kCartInfo), CableStatus::kOk);
  std::vector<std::uint32_t> words;
  EXPECT_EQ(host.BulkRead(words, 3), CableStatus::kTimedOut);
  EXPECT_EQ(words[0], 2u);
  EXPECT_EQ(words[1], 0x20000u) << "the block size arrives in the capacity's place";
  RecoverAndUpload(host, *cable);
}

TEST(VirtualCableTest, StrayWordsWaitInTheReplyStreamUntilRealigned) {
  VirtualConsoleOptions options;
  options.strayWordsAtOpen = 3;
  auto cable = MakeCable(options);
  RawHost host(*cable);
  EXPECT_EQ(host.ReadVariable(6), VirtualCable::kStrayWord);
  Realign(host);
  EXPECT_EQ(cable->unreadReplyBytes(), 0u);
  host.WriteVariable(6, 77);
  EXPECT_EQ(host.ReadVariable(6), 77u);
}

}  // namespace
}  // namespace zorbly::sim::testing
