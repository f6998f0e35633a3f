#include <cstdio>

#include "cli/cable_command.h"
#include "cli/exit_status.h"
#include "core/cable/usb_cable_choice.h"

namespace zorbly::cli {

int RunCableUdevRule(const std::vector<std::string>& args) {
  std::string error = "cable udev-rule needs the cable's ids, VVVV:PPPP (zorbly cable list or lsusb shows them)";
  std::optional<cable::UsbIds> ids;
  if (args.size() == 1) ids = cable::ParseUsbIds(args[0], error);
  if (args.size() > 1) error = "cable udev-rule takes one VVVV:PPPP";
  if (!ids) {
    std::fprintf(stderr, "zorbly: %s\n", error.c_str());
    return kExitUsage;
  }
  char vendor[8];
  char product[8];
  std::snprintf(vendor, sizeof vendor, "%04x", ids->vendor);
  std::snprintf(product, sizeof product, "%04x", ids->product);
  // "uaccess" gives the device to whoever sits at the machine; the tag is
  // acted on by rules numbered 73, so this file sorts before them.
  std::printf(
      "# Lets the user at this computer use the USB boot cable %s:%s.\n"
      "# Save as /etc/udev/rules.d/70-zorbly-cable.rules, run\n"
      "#   sudo udevadm control --reload && sudo udevadm trigger\n"
      "# and plug the cable in again.\n"
      "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"%s\", ATTR{idProduct}==\"%s\", "
      "TAG+=\"uaccess\"\n",
      vendor, product, vendor, product);
  return kExitOk;
}

}  // namespace zorbly::cli
