#pragma once
// The cable's three channels through libusb-1.0, for systems without the
// cable's own driver (Linux, macOS). Opening claims interface 0 (detaching
// a kernel driver bound to it) and clears the halt of pipes 0, 2 and 1 in
// that order; the interface is released whenever the channels close. Reads
// ask for whole packets and keep what came beyond the bytes asked for, so a
// cable that answers in full packets loses nothing. Every transfer keeps
// its time limit, and a cancel request ends one that is waiting.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/cable/cable_channels.h"
#include "core/cable/usb_cable_choice.h"
#include "usb/usb_device_info.h"

namespace zorbly::usb {

class LibusbCableChannels : public cable::CableChannels {
 public:
  // `cancelRequested` is asked several times a second while a transfer
  // waits; when it turns true the transfer ends with kCancelled (once per
  // request: later transfers run as usual, so a cancelled session can still
  // clean up).
  LibusbCableChannels(cable::UsbCableChoice choice, std::function<bool()> cancelRequested = {});
  ~LibusbCableChannels() override;
  LibusbCableChannels(const LibusbCableChannels&) = delete;
  LibusbCableChannels& operator=(const LibusbCableChannels&) = delete;

  // Finds the device the choice names, without opening it. False with
  // failure() set.
  bool Locate();
  // The device located or open; nullopt before Locate.
  const std::optional<UsbDeviceInfo>& device() const { return device_; }
  // True from a successful Open until the channels close (the cable went away).
  bool isOpen() const;
  // Why the last Locate or Open failed.
  const UsbFailure& failure() const { return failure_; }

  // Locates (unless Locate did), opens, claims and prepares. kNotFound with
  // failure() set when that fails; the next Open looks for the cable again.
  cable::CableStatus Open() override;
  cable::CableStatus WriteCommand(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override;
  cable::CableStatus WriteData(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override;
  cable::CableStatus ReadReply(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs) override;

 private:
  struct Link;  // libusb's handles, while open

  cable::CableStatus Write(std::uint8_t endpoint, std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs);
  cable::CableStatus Transfer(std::uint8_t endpoint, std::uint8_t* data, std::size_t length, std::uint32_t timeoutMs,
                              std::size_t& transferred);
  bool CancelNow();
  cable::CableStatus Fail(UsbProblem problem, int error);
  void Close();

  cable::UsbCableChoice choice_;
  std::function<bool()> cancelRequested_;
  bool cancelSeen_ = false;
  std::optional<UsbDeviceInfo> device_;
  UsbFailure failure_;
  std::unique_ptr<Link> link_;
  std::deque<std::uint8_t> surplus_;  // reply bytes that came beyond a read
  std::vector<std::uint8_t> packets_; // whole packets as read
};

// Every USB device with the cable's layout, with whether this user may use
// it and its product text. Empty with `failure` set when USB can't be used.
std::vector<UsbDeviceInfo> ListUsbCables(UsbFailure& failure);

}  // namespace zorbly::usb
