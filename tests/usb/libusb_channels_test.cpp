// The libusb backend's channels, in this process, through the real library
// against emulated devices: what opening does, which devices it takes or
// refuses, reads in whole packets, time limits and cancelling.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "emulated_usb_bus.h"
#include "peers.h"
#include "usb/libusb_cable_channels.h"

namespace zorbly::testing {
namespace {

using cable::CableStatus;
using usb::LibusbCableChannels;
using usb::UsbProblem;
using Bytes = std::vector<std::uint8_t>;

cable::UsbCableChoice Choice(const std::string& text) {
  std::string error;
  std::optional<cable::UsbCableChoice> choice = cable::ParseUsbCableChoice(text, error);
  EXPECT_TRUE(choice) << error;
  return choice.value_or(cable::UsbCableChoice{});
}

TEST(LibusbChannelsTest, OpeningClaimsClearsHaltsInCommandDataReplyOrderAndClosingReleases) {
  EmulatedUsbBus bus;
  ScriptedPeer peer;
  EmulatedDevice setup;
  setup.kernelDriver = "usbserial_generic";
  const int device = bus.Add(setup, &peer);
  {
    LibusbCableChannels channels(Choice("usb"));
    ASSERT_EQ(channels.Open(), CableStatus::kOk) << static_cast<int>(channels.failure().problem);
    const DeviceLog log = bus.Log(device);
    EXPECT_EQ(log.haltsCleared, (Bytes{0x01, 0x03, 0x82}));
    EXPECT_TRUE(log.claimed);
    EXPECT_EQ(log.driverNow, "") << "the kernel driver is set aside while the cable is held";
    EXPECT_EQ(channels.Open(), CableStatus::kOk);
    EXPECT_EQ(bus.Log(device).claims, 1) << "a second Open keeps what the first opened";
  }
  const DeviceLog log = bus.Log(device);
  EXPECT_FALSE(log.claimed);
  EXPECT_EQ(log.releases, 1);
  EXPECT_EQ(log.driverNow, "usbserial_generic") << "and given its interface back";
}

TEST(LibusbChannelsTest, TakesTheDeviceTheChoiceNamesAndNoOtherProgramsOne) {
  EmulatedUsbBus bus;
  ScriptedPeer peer;
  EmulatedDevice second;
  second.address = 3;
  EmulatedDevice other;
  other.address = 4;
  other.ids = {0x1209, 0x0001};
  other.endpoints = {{0x81, 0x03, 8}};
  const int first = bus.Add({}, &peer);
  const int chosen = bus.Add(second, &peer);
  bus.Add(other, &peer);

  LibusbCableChannels several(Choice("usb"));
  EXPECT_EQ(several.Open(), CableStatus::kNotFound);
  EXPECT_EQ(several.failure().problem, UsbProblem::kSeveral);
  EXPECT_EQ(several.failure().candidates.size(), 2u);

  LibusbCableChannels notACable(Choice("usb:1209:0001"));
  EXPECT_EQ(notACable.Open(), CableStatus::kNotFound);
  EXPECT_EQ(notACable.failure().problem, UsbProblem::kWrongLayout);
  EXPECT_EQ(notACable.failure().device->layout, "its interface 0 has 1 endpoint: interrupt IN 0x81");

  LibusbCableChannels named(Choice("usb:1209:5a0b@1.3"));
  ASSERT_EQ(named.Open(), CableStatus::kOk);
  EXPECT_TRUE(bus.Log(chosen).claimed);
  EXPECT_FALSE(bus.Log(first).claimed);
  LibusbCableChannels again(Choice("usb:1209:5a0b@1.3"));
  EXPECT_EQ(again.Open(), CableStatus::kNotFound);
  EXPECT_EQ(again.failure().problem, UsbProblem::kBusy);
}

TEST(LibusbChannelsTest, ReadsWholePacketsAndKeepsWhatCameBeyondTheBytesAskedFor) {
  EmulatedUsbBus bus;
  ScriptedPeer peer;
  bus.Add({}, &peer);
  LibusbCableChannels channels(Choice("usb:1209:5a0b"));
  ASSERT_EQ(channels.Open(), CableStatus::kOk);
  {
    std::lock_guard<std::mutex> lock(bus.mutex());
    for (std::uint8_t i = 1; i <= 12; ++i) peer.replies.push_back(i);
  }
  Bytes word(4);
  for (std::uint8_t first : {1, 5, 9}) {
    ASSERT_EQ(channels.ReadReply(word, 1000), CableStatus::kOk);
    EXPECT_EQ(word, (Bytes{first, static_cast<std::uint8_t>(first + 1), static_cast<std::uint8_t>(first + 2),
                           static_cast<std::uint8_t>(first + 3)}));
  }
  // A read that times out part way keeps what it had for the next one.
  {
    std::lock_guard<std::mutex> lock(bus.mutex());
    peer.replies = {21, 22};
  }
  EXPECT_EQ(channels.ReadReply(word, 100), CableStatus::kTimedOut);
  {
    std::lock_guard<std::mutex> lock(bus.mutex());
    peer.replies = {23, 24};
  }
  ASSERT_EQ(channels.ReadReply(word, 1000), CableStatus::kOk);
  EXPECT_EQ(word, (Bytes{21, 22, 23, 24}));
}

TEST(LibusbChannelsTest, EachChannelWriteIsOneTransferOnItsPipe) {
  EmulatedUsbBus bus;
  ScriptedPeer peer;
  const int device = bus.Add({}, &peer);
  LibusbCableChannels channels(Choice("usb"));
  ASSERT_EQ(channels.Open(), CableStatus::kOk);
  const Bytes packet{0x02, 0x00, 0x20};
  const Bytes chunk(32768, 0x5A);
  ASSERT_EQ(channels.WriteCommand(packet, 1000), CableStatus::kOk);
  ASSERT_EQ(channels.WriteData(chunk, 1000), CableStatus::kOk);
  ASSERT_EQ(channels.WriteData({}, 1000), CableStatus::kOk);
  EXPECT_EQ(bus.Log(device).outTransfers, (std::vector<std::pair<int, std::size_t>>{{0, 3}, {2, 32768}}));
  std::lock_guard<std::mutex> lock(bus.mutex());
  ASSERT_EQ(peer.outs.size(), 2u);
  EXPECT_EQ(peer.outs[0].second, packet);
  EXPECT_EQ(peer.outs[1].second, chunk);
}

TEST(LibusbChannelsTest, ATransferWaitsNoLongerThanItsLimitAndACancelEndsItWithinASecond) {
  EmulatedUsbBus bus;
  ScriptedPeer peer;
  const int device = bus.Add({}, &peer);
  bus.HoldData(device, 0);
  std::atomic<bool> cancel{false};
  LibusbCableChannels channels(Choice("usb"), [&] { return cancel.load(); });
  ASSERT_EQ(channels.Open(), CableStatus::kOk);
  Bytes word(4);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(channels.ReadReply(word, 300), CableStatus::kTimedOut);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(290));
  EXPECT_LT(took, std::chrono::milliseconds(1500));

  for (bool write : {false, true}) {
    SCOPED_TRACE(write ? "data write the device does not take" : "read nothing answers");
    cancel = false;
    std::thread user([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      cancel = true;
    });
    start = std::chrono::steady_clock::now();
    const CableStatus status = write ? channels.WriteData(Bytes(64), 30000) : channels.ReadReply(word, 30000);
    took = std::chrono::steady_clock::now() - start;
    user.join();
    EXPECT_EQ(status, CableStatus::kCancelled);
    EXPECT_LT(took, std::chrono::milliseconds(1300));
    // One cancel, one transfer: what follows runs with its own limit.
    EXPECT_EQ(channels.ReadReply(word, 100), CableStatus::kTimedOut);
  }
}

TEST(LibusbChannelsTest, AnUnpluggedCableEndsTheWaitingTransferAndIsLookedForAgain) {
  EmulatedUsbBus bus;
  ScriptedPeer peer;
  const int device = bus.Add({}, &peer);
  LibusbCableChannels channels(Choice("usb"));
  ASSERT_EQ(channels.Open(), CableStatus::kOk);
  std::thread unplug([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    bus.Unplug(device);
  });
  Bytes word(4);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(channels.ReadReply(word, 20000), CableStatus::kDisconnected);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  unplug.join();
  EXPECT_FALSE(channels.isOpen());
  EXPECT_EQ(channels.WriteCommand(Bytes{3, 0}, 100), CableStatus::kNotFound);
  EXPECT_EQ(channels.Open(), CableStatus::kNotFound);
}

}  // namespace
}  // namespace zorbly::testing
