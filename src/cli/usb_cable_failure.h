#pragma once
// Why the USB cable can't be used, in the command line's words, with the
// exit status of each reason.

#include "cli/cable_backend.h"
#include "core/cable/usb_cable_choice.h"
#include "usb/usb_device_info.h"

namespace zorbly::cli {

CableFailure UsbCableFailure(const usb::UsbFailure& failure, const cable::UsbCableChoice& choice);

// "USB cable 1209:5a0b on bus 1 address 5"
std::string UsbCableName(const usb::UsbDeviceInfo& device);

}  // namespace zorbly::cli
