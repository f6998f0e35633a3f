#ifdef ZORBLY_HAVE_LIBUSB

#include "cli/usb_cable_failure.h"

#include "core/cable/download_session.h"
#include "usb/cable_layout.h"

namespace zorbly::cli {
namespace {

constexpr const char* kUntouched = "; the console was not touched";

std::string Where(const usb::UsbDeviceInfo& device) {
  return cable::FormatUsbIds(device.ids) + " on bus " + std::to_string(device.bus) + " address " +
         std::to_string(device.address);
}

std::string Named(const cable::UsbCableChoice& choice) {
  if (!choice.ids) return std::string("USB device with the cable's layout (interface 0: ") + usb::kCableLayoutText + ")";
  std::string text = "USB device " + cable::FormatUsbIds(*choice.ids);
  if (choice.bus) text += " on bus " + std::to_string(*choice.bus) + " address " + std::to_string(*choice.address);
  return text;
}

}  // namespace

std::string UsbCableName(const usb::UsbDeviceInfo& device) { return "USB cable " + Where(device); }

CableFailure UsbCableFailure(const usb::UsbFailure& failure, const cable::UsbCableChoice& choice) {
  const std::string device = failure.device ? UsbCableName(*failure.device) : "USB cable";
  switch (failure.problem) {
    case usb::UsbProblem::kNone:
    case usb::UsbProblem::kNotFound:
      return {kExitCableNotFound, std::string(cable::kCableMissingText) + "\nno " + Named(choice) +
                                      " is plugged in (zorbly cable list shows the cables there)" + kUntouched};
    case usb::UsbProblem::kNoUsb:
      return {kExitCableNotFound, std::string(cable::kCableMissingText) +
                                      "\nthis system gives no access to USB devices (libusb: " + failure.detail + ")" +
                                      kUntouched};
    case usb::UsbProblem::kSeveral: {
      std::string text = std::to_string(failure.candidates.size()) +
                         " USB devices look like the cable, so none was used; name one with --cable" + kUntouched;
      for (const usb::UsbDeviceInfo& candidate : failure.candidates) text += "\n  " + candidate.Word();
      return {kExitCableSeveral, text};
    }
    case usb::UsbProblem::kWrongLayout:
      return {kExitCableNotACable, "the USB device " + Where(*failure.device) + " is not the cable: " +
                                       failure.device->layout + ", where the cable has " + usb::kCableLayoutText +
                                       kUntouched};
    case usb::UsbProblem::kDenied: {
      const std::string node = failure.device->Node();
      return {kExitCableDenied, "can't open the " + device + ": permission denied" +
                                    (node.empty() ? "" : " on " + node) +
                                    "; allow it with a udev rule (zorbly cable udev-rule " +
                                    cable::FormatUsbIds(failure.device->ids) +
                                    " prints one; the README says where it goes)" + kUntouched};
    }
    case usb::UsbProblem::kBusy:
      return {kExitCableBusy, "can't use the " + device +
                                  ": another program holds it (a cable-server, another zorbly, or a driver); "
                                  "end that program and try again" +
                                  kUntouched};
    case usb::UsbProblem::kGone:
      return {kExitCableUnplugged, "the " + device + " went away while it was being opened; plug it in again" +
                                       kUntouched};
    case usb::UsbProblem::kFailed:
      return {kExitFailed, "can't open the " + device + ": " + failure.detail + kUntouched};
  }
  return {kExitFailed, "can't open the " + device + kUntouched};
}

}  // namespace zorbly::cli

#endif
