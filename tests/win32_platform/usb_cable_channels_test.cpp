#include "win32/platform/usb_cable_channels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zorbly::win32 {
namespace {

using cable::CableStatus;

// Records every system call as a line; paths listed in `missing` don't open.
class FakeCableSystem : public UsbCableSystem {
 public:
  std::optional<std::string> devicePath = "\\\\?\\usb#vid_0000&pid_0000#5&1#{guid}";
  std::set<std::string> missing;
  CableStatus transferStatus = CableStatus::kOk;
  std::map<Handle, std::string> open;

  // Outlives the fake, which dies with the channels that own it.
  explicit FakeCableSystem(std::vector<std::string>& log) : calls(log) {}
  std::vector<std::string>& calls;

  std::optional<std::string> FindDevicePath(const GUID& interfaceClass, unsigned member) override {
    calls.push_back("find " + std::to_string(member) +
                    (std::memcmp(&interfaceClass, &kCableInterfaceClass, sizeof(GUID)) == 0 ? " cable" : " other"));
    return devicePath;
  }
  std::optional<Handle> Open(const std::string& path) override {
    calls.push_back("open " + path);
    if (missing.count(path)) return std::nullopt;
    open[++lastHandle_] = path;
    return lastHandle_;
  }
  bool Prepare(Handle handle) override {
    calls.push_back("prepare " + open.at(handle));
    return false;  // the result must not matter
  }
  CableStatus Write(Handle handle, std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override {
    calls.push_back("write " + open.at(handle) + " " + std::to_string(bytes.size()) + " " + std::to_string(timeoutMs));
    return transferStatus;
  }
  CableStatus Read(Handle handle, std::span<std::uint8_t> bytes, std::uint32_t timeoutMs) override {
    calls.push_back("read " + open.at(handle) + " " + std::to_string(bytes.size()) + " " + std::to_string(timeoutMs));
    return transferStatus;
  }
  void Close(Handle handle) override {
    calls.push_back("close " + open.at(handle));
    open.erase(handle);
  }
  bool TakeStuckRequest() override { return std::exchange(stuck, false); }
  bool stuck = false;  // the next transfer's request stays with the driver

 private:
  Handle lastHandle_ = 100;
};

struct Rig {
  Rig() {
    auto owned = std::make_unique<FakeCableSystem>(calls);
    system = owned.get();
    channels = std::make_unique<UsbCableChannels>(std::move(owned));
  }
  std::vector<std::string> TakeCalls() { return std::exchange(calls, {}); }

  std::vector<std::string> calls;
  FakeCableSystem* system;
  std::unique_ptr<UsbCableChannels> channels;
};

const std::string kPath = "\\\\?\\usb#vid_0000&pid_0000#5&1#{guid}";

TEST(UsbCableChannels, OpensTheFirstCableAndItsPipesInOrderOnce) {
  Rig rig;
  EXPECT_EQ(rig.channels->Open(), CableStatus::kOk);
  EXPECT_EQ(rig.TakeCalls(), (std::vector<std::string>{
                                 "find 0 cable",
                                 "open " + kPath,
                                 "open " + kPath + "\\if000pipe000",
                                 "prepare " + kPath + "\\if000pipe000",
                                 "open " + kPath + "\\if000pipe002",
                                 "prepare " + kPath + "\\if000pipe002",
                                 "open " + kPath + "\\if000pipe001",
                                 "prepare " + kPath + "\\if000pipe001",
                             }));
  EXPECT_EQ(rig.channels->devicePath(), kPath);

  // Later opens keep the channels; each transfer goes to its own pipe.
  EXPECT_EQ(rig.channels->Open(), CableStatus::kOk);
  std::uint8_t bytes[8] = {};
  EXPECT_EQ(rig.channels->WriteCommand(std::span(bytes, 3), 100), CableStatus::kOk);
  EXPECT_EQ(rig.channels->WriteData(std::span(bytes, 8), 200), CableStatus::kOk);
  EXPECT_EQ(rig.channels->ReadReply(std::span(bytes, 4), 300), CableStatus::kOk);
  EXPECT_EQ(rig.TakeCalls(), (std::vector<std::string>{
                                 "write " + kPath + "\\if000pipe000 3 100",
                                 "write " + kPath + "\\if000pipe002 8 200",
                                 "read " + kPath + "\\if000pipe001 4 300",
                             }));

  // Closing the channels closes every handle, the device last.
  rig.channels.reset();
  EXPECT_EQ(rig.TakeCalls(), (std::vector<std::string>{
                                 "close " + kPath + "\\if000pipe001",
                                 "close " + kPath + "\\if000pipe002",
                                 "close " + kPath + "\\if000pipe000",
                                 "close " + kPath,
                             }));
}

TEST(UsbCableChannels, AFailedOpenLeavesNothingOpenAndIsTriedAgain) {
  const struct {
    const char* what;
    bool noDevice;
    std::string missingPath;
  } cases[] = {
      {"no cable", true, ""},
      {"device won't open", false, kPath},
      {"command pipe missing", false, kPath + "\\if000pipe000"},
      {"data pipe missing", false, kPath + "\\if000pipe002"},
      {"reply pipe missing", false, kPath + "\\if000pipe001"},
  };
  for (const auto& c : cases) {
    Rig rig;
    if (c.noDevice) rig.system->devicePath.reset();
    rig.system->missing.insert(c.missingPath);
    EXPECT_EQ(rig.channels->Open(), CableStatus::kNotFound) << c.what;
    EXPECT_TRUE(rig.system->open.empty()) << c.what;
    EXPECT_TRUE(rig.channels->devicePath().empty()) << c.what;
    std::uint8_t bytes[4] = {};
    EXPECT_EQ(rig.channels->WriteCommand(bytes, 10), CableStatus::kNotFound) << c.what;
    EXPECT_EQ(rig.channels->ReadReply(bytes, 10), CableStatus::kNotFound) << c.what;

    // Plugged in since: the next attempt looks again and succeeds.
    rig.TakeCalls();
    rig.system->devicePath = kPath;
    rig.system->missing.clear();
    EXPECT_EQ(rig.channels->Open(), CableStatus::kOk) << c.what;
    EXPECT_EQ(rig.TakeCalls().front(), "find 0 cable") << c.what;
  }
}

TEST(UsbCableChannels, ACableThatWentAwayIsLookedForAgain) {
  for (CableStatus status : {CableStatus::kTimedOut, CableStatus::kFailed, CableStatus::kDisconnected}) {
    Rig rig;
    ASSERT_EQ(rig.channels->Open(), CableStatus::kOk);
    rig.system->transferStatus = status;
    std::uint8_t bytes[4] = {};
    EXPECT_EQ(rig.channels->ReadReply(bytes, 10), status);
    rig.TakeCalls();
    rig.system->transferStatus = CableStatus::kOk;
    EXPECT_EQ(rig.channels->Open(), CableStatus::kOk);
    const bool lookedAgain = !rig.TakeCalls().empty();
    // Only a lost cable is closed; a slow or failed transfer keeps the channels.
    EXPECT_EQ(lookedAgain, status == CableStatus::kDisconnected) << static_cast<int>(status);
    EXPECT_EQ(rig.system->open.size(), 4u);
  }
}

// A cancelled request that the driver never gives back: the handles are
// closed, the transfer fails, and the next Open looks for the cable again.
TEST(UsbCableChannels, RequestStuckInTheDriverClosesTheCable) {
  Rig rig;
  ASSERT_EQ(rig.channels->Open(), CableStatus::kOk);
  rig.system->transferStatus = CableStatus::kTimedOut;
  rig.system->stuck = true;
  std::uint8_t bytes[4] = {};
  EXPECT_EQ(rig.channels->ReadReply(bytes, 10), CableStatus::kFailed);
  EXPECT_TRUE(rig.system->open.empty());
  EXPECT_EQ(rig.channels->WriteCommand(bytes, 10), CableStatus::kNotFound);
  rig.system->transferStatus = CableStatus::kOk;
  rig.TakeCalls();
  EXPECT_EQ(rig.channels->Open(), CableStatus::kOk);
  EXPECT_FALSE(rig.TakeCalls().empty());
  EXPECT_EQ(rig.system->open.size(), 4u);
}

TEST(UsbCableChannels, InterfaceClassAndPipeNames) {
  const std::uint8_t expected[16] = {0x29, 0xD5, 0xB0, 0x28, 0x59, 0xC5, 0x97, 0x46,
                                     0xBC, 0x5E, 0x7E, 0x18, 0xA0, 0xDC, 0x62, 0x9B};
  EXPECT_EQ(std::memcmp(&kCableInterfaceClass, expected, 16), 0);
  EXPECT_EQ(CablePipeName("P", 0, 2), "P\\if000pipe002");
  EXPECT_EQ(CablePipeName("P", 12, 345), "P\\if012pipe345");
  const std::string longPath(300, 'd');
  EXPECT_EQ(CablePipeName(longPath, 0, 1), longPath + "\\if000pipe001");
}

TEST(UsbCableChannels, SystemErrorsMapToStatuses) {
  const struct {
    DWORD error;
    CableStatus status;
  } cases[] = {
      {ERROR_SUCCESS, CableStatus::kOk},
      {ERROR_SEM_TIMEOUT, CableStatus::kTimedOut},
      {ERROR_DEVICE_NOT_CONNECTED, CableStatus::kDisconnected},
      {433, CableStatus::kDisconnected},  // no such device
      {ERROR_DEVICE_REMOVED, CableStatus::kDisconnected},
      // Errors of a device that is still there: not taken for an unplug.
      {ERROR_GEN_FAILURE, CableStatus::kFailed},
      {ERROR_BAD_COMMAND, CableStatus::kFailed},
      {ERROR_NO_DATA, CableStatus::kFailed},
      {ERROR_BROKEN_PIPE, CableStatus::kDisconnected},
      {ERROR_ACCESS_DENIED, CableStatus::kFailed},
      {ERROR_INVALID_PARAMETER, CableStatus::kFailed},
      {ERROR_OPERATION_ABORTED, CableStatus::kFailed},
  };
  for (const auto& c : cases) EXPECT_EQ(CableStatusFromError(c.error), c.status) << c.error;
}

}  // namespace
}  // namespace zorbly::win32
