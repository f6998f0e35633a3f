#pragma once
// What the libusb backend found out about a USB device, and why it could
// not use one: facts only; the front ends put them into words.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/cable/usb_cable_choice.h"

namespace zorbly::usb {

enum class UsbProblem {
  kNone,
  kNoUsb,        // the system gives no access to USB at all (libusb could not start)
  kNotFound,     // no device that the choice names
  kSeveral,      // several devices fit and the choice does not say which
  kWrongLayout,  // the named device's interface 0 is not the cable's
  kDenied,       // the system does not let this user open it
  kBusy,         // another program (or a driver) holds its interface 0
  kGone,         // it went away while it was being opened
  kFailed,       // the system reported some other error
};

struct UsbDeviceInfo {
  cable::UsbIds ids;
  std::uint8_t bus = 0;
  std::uint8_t address = 0;
  std::string product;  // the device's product text; empty when it could not be asked
  std::string layout;   // what interface 0 has, when it is not the cable's layout; empty when it is
  UsbProblem access = UsbProblem::kNone;  // for a listing: kNone when this user may use it, else kDenied or kBusy

  bool hasCableLayout() const { return layout.empty(); }
  // "/dev/bus/usb/001/005" where the system has such nodes; empty elsewhere.
  std::string Node() const;
  // "usb:1209:5a0b@1.5"
  std::string Word() const { return cable::FormatUsbCableWord(ids, bus, address); }
};

struct UsbFailure {
  UsbProblem problem = UsbProblem::kNone;
  std::string detail;                    // the system's own words, for kNoUsb and kFailed
  std::optional<UsbDeviceInfo> device;   // the device concerned, when there is one
  std::vector<UsbDeviceInfo> candidates; // kSeveral: the devices that fit
};

}  // namespace zorbly::usb
