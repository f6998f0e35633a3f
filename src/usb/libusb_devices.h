#pragma once
// libusb's side of finding the cable: a context, the devices a choice
// names, and what their descriptors say. Internal to the USB backend.

#include <libusb.h>

#include <memory>
#include <vector>

#include "core/cable/usb_cable_choice.h"
#include "usb/cable_layout.h"
#include "usb/usb_device_info.h"

namespace zorbly::usb {

struct ContextDeleter {
  void operator()(libusb_context* context) const { libusb_exit(context); }
};
using Context = std::unique_ptr<libusb_context, ContextDeleter>;

struct DeviceDeleter {
  void operator()(libusb_device* device) const { libusb_unref_device(device); }
};
using DeviceRef = std::unique_ptr<libusb_device, DeviceDeleter>;

// Null with `failure` (kNoUsb) set when libusb can't start.
Context OpenContext(UsbFailure& failure);

struct FoundDevice {
  DeviceRef device;
  UsbDeviceInfo info;
  std::optional<CableEndpoints> endpoints;  // set when it has the cable's layout
};

// Every device the choice could mean, in the system's order: with ids, the
// devices with those ids (and bus and address); without, every device with
// the cable's layout.
std::vector<FoundDevice> FindDevices(libusb_context* context, const cable::UsbCableChoice& choice);

// The one device the choice names, or nullopt with `failure` set.
std::optional<FoundDevice> PickDevice(std::vector<FoundDevice> found, UsbFailure& failure);

// The problem an error code from opening or claiming stands for.
UsbProblem ProblemFromError(int error);

}  // namespace zorbly::usb
