#include <cstdio>

#include "cli/cable_command.h"
#include "cli/exit_status.h"

#ifdef ZORBLY_HAVE_LIBUSB
#include "usb/cable_layout.h"
#include "usb/libusb_cable_channels.h"
#endif

namespace zorbly::cli {

int RunCableList(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "zorbly: cable list takes nothing more, not '%s'\n", args[0].c_str());
    return kExitUsage;
  }
#ifdef ZORBLY_HAVE_LIBUSB
  usb::UsbFailure failure;
  const std::vector<usb::UsbDeviceInfo> cables = usb::ListUsbCables(failure);
  if (failure.problem == usb::UsbProblem::kNoUsb) {
    std::fprintf(stderr, "zorbly: can't list USB devices: this system gives no access to them (libusb: %s)\n",
                 failure.detail.c_str());
    return kExitCableNotFound;
  }
  if (cables.empty()) {
    std::fprintf(stderr, "zorbly: no USB device with the cable's layout (interface 0: %s) is plugged in\n",
                 usb::kCableLayoutText);
    return kExitCableNotFound;
  }
  for (const usb::UsbDeviceInfo& cable : cables) {
    const char* access = cable.access == usb::UsbProblem::kNone     ? "may open"
                         : cable.access == usb::UsbProblem::kDenied ? "permission denied"
                         : cable.access == usb::UsbProblem::kBusy   ? "in use"
                                                                    : "can't open";
    std::printf("%-21s  %-17s  %s\n", cable.Word().c_str(), access, cable.product.empty() ? "-" : cable.product.c_str());
  }
  for (const usb::UsbDeviceInfo& cable : cables) {
    if (cable.access != usb::UsbProblem::kDenied) continue;
    const std::string node = cable.Node();
    std::fprintf(stderr, "zorbly: %s%s: permission denied; zorbly cable udev-rule %s prints a rule that allows it\n",
                 cable.Word().c_str(), node.empty() ? "" : (" (" + node + ")").c_str(),
                 cable::FormatUsbIds(cable.ids).c_str());
  }
  return kExitOk;
#elif defined(_WIN32)
  std::fprintf(stderr, "zorbly: can't list USB devices: on Windows the cable's driver finds the cable\n");
  return kExitFailed;
#else
  std::fprintf(stderr, "zorbly: can't list USB devices: this build has no USB cable support (no libusb)\n");
  return kExitFailed;
#endif
}

}  // namespace zorbly::cli
