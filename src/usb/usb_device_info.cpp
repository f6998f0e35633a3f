#include "usb/usb_device_info.h"

#include <cstdio>

namespace zorbly::usb {

std::string UsbDeviceInfo::Node() const {
#ifdef __linux__
  char path[32];
  std::snprintf(path, sizeof path, "/dev/bus/usb/%03u/%03u", bus, address);
  return path;
#else
  return {};
#endif
}

}  // namespace zorbly::usb
