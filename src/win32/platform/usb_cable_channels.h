#pragma once
// The cable's three channels on Windows: the first interface of the cable's
// class, its device object and pipes 0 (commands), 2 (data) and 1 (replies),
// opened and prepared in that order and kept open. A failed Open leaves
// nothing open, and the next Open looks for the cable again; so does the
// next Open after the cable went away.

#include <array>
#include <memory>
#include <optional>

#include "core/cable/cable_channels.h"
#include "win32/platform/usb_cable_system.h"

namespace zorbly::win32 {

class UsbCableChannels : public cable::CableChannels {
 public:
  explicit UsbCableChannels(std::unique_ptr<UsbCableSystem> system);
  ~UsbCableChannels() override;

  cable::CableStatus Open() override;
  cable::CableStatus WriteCommand(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override;
  cable::CableStatus WriteData(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override;
  cable::CableStatus ReadReply(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs) override;

  // The device path of the open cable; empty while none is open.
  const std::string& devicePath() const { return devicePath_; }

 private:
  cable::CableStatus Checked(cable::CableStatus status);
  void CloseAll();

  std::unique_ptr<UsbCableSystem> system_;
  std::string devicePath_;
  std::optional<UsbCableSystem::Handle> device_;
  std::optional<UsbCableSystem::Handle> commandPipe_;
  std::optional<UsbCableSystem::Handle> dataPipe_;
  std::optional<UsbCableSystem::Handle> replyPipe_;
};

// The channels over the real system (SetupAPI and the driver's pipes).
std::unique_ptr<UsbCableChannels> CreateUsbCableChannels();

}  // namespace zorbly::win32
