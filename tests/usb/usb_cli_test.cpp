// `zorbly` with the USB cable, as a user meets it: the program runs against
// an emulated cable through the real libusb, and the cable relays to a
// virtual console (in a cable server of its own). Downloads and a save
// backup arrive whole; every way the cable can't be used has its message
// and exit status; nothing is claimed done when the cable goes away.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "emulated_usb_bus.h"
#include "peers.h"
#include "usb/libusb_cable_channels.h"
#include "zorbly_process.h"

namespace zorbly::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kCableLine = "cable: USB cable 1209:5a0b on bus 1 address 2\n";

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class UsbCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() / ("zorbly_usb_cli_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    peer.reset();
    console.reset();
    fs::remove_all(dir);
  }

  // The cable at 001/002, relaying to a virtual console with these options.
  int PlugCable(const std::vector<std::string>& consoleOptions, EmulatedDevice setup = {}) {
    std::vector<std::string> args{"--listen", "127.0.0.1:0"};
    args.insert(args.end(), consoleOptions.begin(), consoleOptions.end());
    console = std::make_unique<ZorblyServer>(dir, args);
    EXPECT_NE(console->port(), 0) << console->log();
    peer = std::make_unique<CableServerPeer>(console->port());
    return bus.Add(setup, peer.get());
  }

  // A console program: a branch to itself first (the console runs what it
  // is sent), then bytes that differ everywhere, the title at 160.
  Bytes WriteImage(const std::string& name, std::size_t size) {
    Bytes image(size);
    std::uint32_t x = static_cast<std::uint32_t>(size);
    for (std::uint8_t& byte : image) {
      x = x * 1664525u + 1013904223u;
      byte = static_cast<std::uint8_t>(x >> 24);
    }
    const std::uint8_t branchToSelf[] = {0xFE, 0xFF, 0xFF, 0xEA};
    std::copy(std::begin(branchToSelf), std::end(branchToSelf), image.begin());
    const char title[] = "USB TEST    ZUSB";
    std::copy(title, title + 16, image.begin() + 160);
    WriteBytes(dir / name, image);
    return image;
  }

  // Nothing of the cable is left claimed, whatever the command did.
  void ExpectReleased(int device) {
    const DeviceLog log = bus.Log(device);
    EXPECT_FALSE(log.claimed);
    EXPECT_EQ(log.claims, log.releases);
  }

  fs::path dir;
  EmulatedUsbBus bus;
  std::unique_ptr<ZorblyServer> console;
  std::unique_ptr<CableServerPeer> peer;
};

TEST_F(UsbCliTest, DownloadsToWorkRamThroughTheCable) {
  const int device = PlugCable({"--cart", "none"});
  WriteImage("game.gba", 100000);
  const ZorblyRun run = RunZorbly(dir, {"download", "game.gba", "--cable", "usb:1209:5a0b"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.rfind(kCableLine, 0), 0u) << run.err;
  EXPECT_TRUE(Has(run.out, "sent 100000 bytes to work RAM")) << run.out;
  EXPECT_TRUE(Has(run.out, "the console starts the image from work RAM")) << run.out;
  ExpectReleased(device);
  EXPECT_EQ(bus.Log(device).haltsCleared, (Bytes{0x01, 0x03, 0x82}));
}

TEST_F(UsbCliTest, FlashDownloadLeavesTheImageOnTheCartridge) {
  const int device = PlugCable({"--cart", "3", "--cart-file", "cart.bin"});
  const Bytes image = WriteImage("game.gba", 100000);
  const ZorblyRun run = RunZorbly(dir, {"download", "game.gba"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.rfind(kCableLine, 0), 0u) << "plain usb is the default where libusb is built in: " << run.err;
  EXPECT_TRUE(Has(run.out, "cartridge: flash, kind 3")) << run.out;
  ExpectReleased(device);
  peer.reset();
  ASSERT_EQ(console->Stop(), 0) << console->log();
  const Bytes cart = ReadBytes(dir / "cart.bin");
  ASSERT_GE(cart.size(), image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), cart.begin())) << "the cart file starts with the image";
}

TEST_F(UsbCliTest, SaveBackupHoldsTheConsolesSave) {
  Bytes save(32768);
  for (std::size_t i = 0; i < save.size(); ++i) save[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
  WriteBytes(dir / "cart.bin.sav", save);
  const int device = PlugCable({"--cart", "3", "--save", "sram32k", "--cart-file", "cart.bin"});
  const ZorblyRun run = RunZorbly(dir, {"save", "backup", "backup.sav", "--cable", "usb"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.rfind(kCableLine, 0), 0u) << run.err;
  EXPECT_EQ(ReadBytes(dir / "backup.sav"), save);
  ExpectReleased(device);
}

TEST_F(UsbCliTest, ACableUnpluggedMidwaySaysSoAndClaimsNothingDone) {
  const int device = PlugCable({"--cart", "3", "--cart-file", "cart.bin"});
  WriteImage("game.gba", 300000);
  // The loader (28 KB) goes through, then the image stops after a chunk.
  bus.Unplug(device, 70000);
  const ZorblyRun run = RunZorbly(dir, {"download", "game.gba", "--cable", "usb"});
  EXPECT_EQ(run.status, 8) << run.err;
  EXPECT_TRUE(Has(run.err, "zorbly: the cable stopped answering (disconnected);")) << run.err;
  EXPECT_TRUE(Has(run.err, "may be erased or half-written")) << run.err;
  EXPECT_FALSE(Has(run.err, "the whole image was sent")) << run.err;
  for (const char* claim : {"loader: ", "wrote ", "restarts"}) EXPECT_FALSE(Has(run.out, claim)) << run.out;
}

TEST_F(UsbCliTest, EachCableThatCantBeUsedHasItsMessageAndExitStatus) {
  const EmulatedDevice cable;
  EmulatedDevice twoEndpoints;
  twoEndpoints.endpoints = {{0x01, 0x02, 64}, {0x82, 0x02, 64}};
  EmulatedDevice secondCable;
  secondCable.address = 3;
  EmulatedDevice denied;
  denied.denied = true;
  struct Case {
    const char* name;
    std::vector<EmulatedDevice> devices;
    std::string cable;
    bool holdIt;  // another program has claimed the cable
    int status;
    std::vector<std::string> says;
  } cases[] = {
      {"no device", {}, "usb:1209:5a0b", false, 3,
       {"zorbly: Could not find Quellcord USB !!\n", "no USB device 1209:5a0b is plugged in"}},
      {"nothing shaped like the cable", {twoEndpoints}, "usb", false, 3,
       {"zorbly: Could not find Quellcord USB !!\n", "no USB device with the cable's layout"}},
      {"wrong endpoint layout", {twoEndpoints}, "usb:1209:5a0b", false, 6,
       {"zorbly: the USB device 1209:5a0b on bus 1 address 2 is not the cable: its interface 0 has 2 endpoints: "
        "bulk OUT 0x01, bulk IN 0x82, where the cable has bulk OUT, bulk IN, bulk OUT; the console was not touched"}},
      {"two cables", {cable, secondCable}, "usb", false, 7,
       {"2 USB devices look like the cable, so none was used; name one with --cable",
        "\n  usb:1209:5a0b@1.2\n  usb:1209:5a0b@1.3\n"}},
      {"permission denied", {denied}, "usb", false, 4,
       {kCableLine, "can't open the USB cable 1209:5a0b on bus 1 address 2: permission denied on /dev/bus/usb/001/002",
        "zorbly cable udev-rule 1209:5a0b"}},
      {"held by another program", {cable}, "usb", true, 5, {kCableLine, "another program holds it"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmulatedUsbBus emulated;
    ScriptedPeer quiet;
    std::vector<int> devices;
    for (const EmulatedDevice& setup : c.devices) devices.push_back(emulated.Add(setup, &quiet));
    std::unique_ptr<usb::LibusbCableChannels> holder;
    if (c.holdIt) {
      holder = std::make_unique<usb::LibusbCableChannels>(cable::UsbCableChoice{});
      ASSERT_EQ(holder->Open(), cable::CableStatus::kOk);
    }
    WriteImage("game.gba", 1000);
    const ZorblyRun run = RunZorbly(dir, {"download", "game.gba", "--cable", c.cable}, {.withoutOverride = true, .whileRunning = {}});
    EXPECT_EQ(run.status, c.status) << run.err;
    for (const std::string& part : c.says) EXPECT_TRUE(Has(run.err, part)) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    std::lock_guard<std::mutex> lock(emulated.mutex());
    EXPECT_TRUE(quiet.outs.empty()) << "nothing was sent";
  }
}

TEST_F(UsbCliTest, CtrlCEndsATransferThatWaitsOnTheCable) {
  const int device = PlugCable({"--cart", "3"});
  WriteImage("game.gba", 100000);
  // The console takes the loader's length, then nothing more.
  bus.HoldData(device, 4);
  std::chrono::steady_clock::time_point interrupted;
  const ZorblyRun run = RunZorbly(dir, {"download", "game.gba"}, {.withoutOverride = false, .whileRunning = [&](pid_t pid) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (bus.Log(device).outTransfers.size() < 2 || bus.Log(device).outTransfers.back().first != 2) {
      if (std::chrono::steady_clock::now() > end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    interrupted = std::chrono::steady_clock::now();
    ::kill(pid, SIGINT);
  }});
  const auto afterInterrupt = std::chrono::steady_clock::now() - interrupted;
  EXPECT_NE(run.status, 0);
  EXPECT_TRUE(Has(run.err, "zorbly: download cancelled")) << run.err;
  // The cancelled transfer ends within a second; clearing the session after
  // it may wait for one answer more.
  EXPECT_LT(afterInterrupt, std::chrono::seconds(4));
  ExpectReleased(device);
}

TEST_F(UsbCliTest, CableListShowsEachCableWithWhetherItMayBeUsed) {
  EmulatedDevice cable;
  EmulatedDevice denied;
  denied.address = 3;
  denied.denied = true;
  EmulatedDevice held;
  held.address = 4;
  held.product = "Second cable";
  EmulatedDevice other;
  other.address = 5;
  other.ids = {0x046d, 0xc52b};
  other.endpoints = {{0x81, 0x03, 8}};
  ScriptedPeer quiet;
  for (const EmulatedDevice& setup : {cable, denied, held, other}) bus.Add(setup, &quiet);
  usb::LibusbCableChannels holder(cable::UsbCableChoice{cable::UsbIds{0x1209, 0x5a0b}, 1, 4});
  ASSERT_EQ(holder.Open(), cable::CableStatus::kOk);

  const ZorblyRun run = RunZorbly(dir, {"cable", "list"}, {.withoutOverride = true, .whileRunning = {}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "usb:1209:5a0b@1.2      may open           GBA boot cable (emulated)\n"
            "usb:1209:5a0b@1.3      permission denied  -\n"
            "usb:1209:5a0b@1.4      in use             Second cable\n");
  EXPECT_EQ(run.err,
            "zorbly: usb:1209:5a0b@1.3 (/dev/bus/usb/001/003): permission denied; zorbly cable udev-rule 1209:5a0b "
            "prints a rule that allows it\n");

  EmulatedUsbBus empty;
  const ZorblyRun none = RunZorbly(dir, {"cable", "list"});
  EXPECT_EQ(none.status, 3);
  EXPECT_TRUE(none.out.empty());
  EXPECT_TRUE(Has(none.err, "no USB device with the cable's layout")) << none.err;
}

TEST_F(UsbCliTest, CableServerServesTheUsbCableToAnotherProgramAndHoldsIt) {
  const int device = PlugCable({"--cart", "3", "--cart-file", "cart.bin"});
  const Bytes image = WriteImage("game.gba", 100000);
  ZorblyServer server(dir, {"--listen", "127.0.0.1:0", "--cable", "usb", "--once"});
  ASSERT_NE(server.port(), 0) << server.log();
  EXPECT_TRUE(Has(server.log(), "the USB cable 1209:5a0b on bus 1 address 2 is at tcp:127.0.0.1:")) << server.log();

  const ZorblyRun busy = RunZorbly(dir, {"download", "game.gba", "--cable", "usb"});
  EXPECT_EQ(busy.status, 5) << "the server holds the cable: " << busy.err;

  const std::string address = "tcp:127.0.0.1:" + std::to_string(server.port());
  const ZorblyRun run = RunZorbly(dir, {"download", "game.gba", "--cable", address});
  EXPECT_EQ(run.status, 0) << run.err << server.log();
  EXPECT_EQ(run.err.rfind("cable: TCP cable 127.0.0.1:" + std::to_string(server.port()) + "\n", 0), 0u) << run.err;
  EXPECT_EQ(server.Wait(), 0) << server.log();
  ExpectReleased(device);
  peer.reset();
  ASSERT_EQ(console->Stop(), 0) << console->log();
  const Bytes cart = ReadBytes(dir / "cart.bin");
  ASSERT_GE(cart.size(), image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), cart.begin()));
}

// A program that holds the served cable keeps it: a second one is told
// that another program holds it, before anything reaches the console.
TEST_F(UsbCliTest, CableServerTurnsASecondProgramAwayFromTheUsbCable) {
  const int device = PlugCable({"--cart", "3", "--cart-file", "cart.bin"});
  ZorblyServer server(dir, {"--listen", "127.0.0.1:0", "--cable", "usb", "--once"});
  ASSERT_NE(server.port(), 0) << server.log();
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(server.port());
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(holder, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);

  const std::string address = "tcp:127.0.0.1:" + std::to_string(server.port());
  const ZorblyRun turned = RunZorbly(dir, {"save", "backup", "x.sav", "--cable", address});
  EXPECT_EQ(turned.status, 5) << turned.err;
  EXPECT_TRUE(Has(turned.err, "zorbly: can't back up the save: another program holds the cable; nothing was read or "
                              "written\n"))
      << turned.err;
  EXPECT_FALSE(fs::exists(dir / "x.sav"));
  ::close(holder);
  EXPECT_EQ(server.Wait(), 0) << server.log();
  EXPECT_TRUE(Has(server.log(), "turned 127.0.0.1:")) << server.log();
  ExpectReleased(device);
}

}  // namespace
}  // namespace zorbly::testing
