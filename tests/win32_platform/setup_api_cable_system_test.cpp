// The real system calls, where the test machine has them: no cable is ever
// attached here, and a named pipe stands in for the driver's pipes to show
// that every transfer is exact and bounded in time.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "win32/platform/usb_cable_channels.h"
#include "win32/platform/usb_cable_system.h"

namespace zorbly::win32 {
namespace {

using cable::CableStatus;

class CountingSystem : public UsbCableSystem {
 public:
  CountingSystem(std::unique_ptr<UsbCableSystem> real, int& finds) : real_(std::move(real)), finds_(finds) {}
  std::optional<std::string> FindDevicePath(const GUID& interfaceClass, unsigned member) override {
    ++finds_;
    return real_->FindDevicePath(interfaceClass, member);
  }
  std::optional<Handle> Open(const std::string& path) override { return real_->Open(path); }
  bool Prepare(Handle handle) override { return real_->Prepare(handle); }
  CableStatus Write(Handle handle, std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override {
    return real_->Write(handle, bytes, timeoutMs);
  }
  CableStatus Read(Handle handle, std::span<std::uint8_t> bytes, std::uint32_t timeoutMs) override {
    return real_->Read(handle, bytes, timeoutMs);
  }
  void Close(Handle handle) override { real_->Close(handle); }

 private:
  std::unique_ptr<UsbCableSystem> real_;
  int& finds_;
};

TEST(SetupApiCableSystem, NoCableIsNotFoundAndEveryOpenLooksAgain) {
  int finds = 0;
  UsbCableChannels channels(std::make_unique<CountingSystem>(CreateSetupApiCableSystem(), finds));
  EXPECT_EQ(channels.Open(), CableStatus::kNotFound);
  EXPECT_EQ(channels.Open(), CableStatus::kNotFound);
  EXPECT_EQ(finds, 2);
  std::uint8_t bytes[4] = {};
  EXPECT_EQ(channels.WriteCommand(bytes, 10), CableStatus::kNotFound);
  EXPECT_EQ(CreateUsbCableChannels()->Open(), CableStatus::kNotFound);
}

// One end of a byte-mode pipe, written and read synchronously by the test.
class PipeServer {
 public:
  PipeServer() {
    name_ = "\\\\.\\pipe\\zorbly-cable-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count_);
    handle_ = CreateNamedPipeA(name_.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                               1, 4096, 4096, 0, nullptr);
  }
  ~PipeServer() { Close(); }
  const std::string& name() const { return name_; }
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Send(const std::string& text) {
    DWORD written = 0;
    WriteFile(handle_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
  std::string Receive(std::size_t size) {
    std::string text(size, '\0');
    DWORD got = 0;
    ReadFile(handle_, text.data(), static_cast<DWORD>(size), &got, nullptr);
    text.resize(got);
    return text;
  }
  void Close() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  static inline int count_ = 0;
  std::string name_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

TEST(SetupApiCableSystem, TransfersAreExactAndEndWithinTheirTimeLimit) {
  PipeServer server;
  ASSERT_TRUE(server.ok());
  std::unique_ptr<UsbCableSystem> system = CreateSetupApiCableSystem();
  const std::optional<UsbCableSystem::Handle> pipe = system->Open(server.name());
  ASSERT_TRUE(pipe);

  const std::uint8_t packet[3] = {0x01, 0x02, 0x00};
  EXPECT_EQ(system->Write(*pipe, packet, 1000), CableStatus::kOk);
  EXPECT_EQ(server.Receive(3), std::string("\x01\x02\x00", 3));

  // Nothing comes: the read gives up after its limit.
  std::uint8_t reply[4] = {};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(system->Read(*pipe, reply, 150), CableStatus::kTimedOut);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(100));
  EXPECT_LT(waited, std::chrono::seconds(20));

  // An answer that arrives in pieces is read whole.
  server.Send("ab");
  std::thread late([&] {
    Sleep(50);
    server.Send("cd");
  });
  EXPECT_EQ(system->Read(*pipe, reply, 5000), CableStatus::kOk);
  late.join();
  EXPECT_EQ(std::string(reply, reply + 4), "abcd");

  // The other end going away is a lost cable (a broken pipe). A write then
  // gets ERROR_NO_DATA, which a device that is still there can give too: a
  // failure, not an unplug.
  server.Close();
  EXPECT_EQ(system->Read(*pipe, reply, 1000), CableStatus::kDisconnected);
  EXPECT_EQ(system->Write(*pipe, packet, 1000), CableStatus::kFailed);
  system->Close(*pipe);
}

}  // namespace
}  // namespace zorbly::win32
