#include "usb/libusb_devices.h"

#include <algorithm>

namespace zorbly::usb {
namespace {

constexpr int kCableInterface = 0;

struct ConfigDeleter {
  void operator()(libusb_config_descriptor* config) const { libusb_free_config_descriptor(config); }
};

// What interface 0 of the active (else the first) configuration holds.
std::optional<CableEndpoints> ReadLayout(libusb_device* device, std::string& found) {
  libusb_config_descriptor* raw = nullptr;
  if (libusb_get_active_config_descriptor(device, &raw) != 0 && libusb_get_config_descriptor(device, 0, &raw) != 0) {
    found = "no configuration";
    return std::nullopt;
  }
  std::unique_ptr<libusb_config_descriptor, ConfigDeleter> config(raw);
  for (int i = 0; i < config->bNumInterfaces; ++i) {
    const libusb_interface& interface = config->interface[i];
    if (interface.num_altsetting < 1 || interface.altsetting[0].bInterfaceNumber != kCableInterface) continue;
    const libusb_interface_descriptor& setting = interface.altsetting[0];
    std::vector<EndpointDescriptor> endpoints;
    for (int e = 0; e < setting.bNumEndpoints; ++e) {
      const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
      endpoints.push_back({endpoint.bEndpointAddress, endpoint.bmAttributes, endpoint.wMaxPacketSize});
    }
    std::optional<CableEndpoints> layout = MatchCableLayout(endpoints, found);
    if (!layout) found = "its interface 0 has " + found;
    return layout;
  }
  found = "it has no interface 0";
  return std::nullopt;
}

}  // namespace

Context OpenContext(UsbFailure& failure) {
  libusb_context* context = nullptr;
  const int error = libusb_init(&context);
  if (error != 0) {
    failure.problem = UsbProblem::kNoUsb;
    failure.detail = libusb_strerror(error);
    return nullptr;
  }
  return Context(context);
}

std::vector<FoundDevice> FindDevices(libusb_context* context, const cable::UsbCableChoice& choice) {
  std::vector<FoundDevice> found;
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context, &list);
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device* device = list[i];
    libusb_device_descriptor descriptor;
    if (libusb_get_device_descriptor(device, &descriptor) != 0) continue;
    FoundDevice candidate;
    candidate.info.ids = {descriptor.idVendor, descriptor.idProduct};
    candidate.info.bus = libusb_get_bus_number(device);
    candidate.info.address = libusb_get_device_address(device);
    if (choice.ids && *choice.ids != candidate.info.ids) continue;
    if (choice.bus && (*choice.bus != candidate.info.bus || *choice.address != candidate.info.address)) continue;
    candidate.endpoints = ReadLayout(device, candidate.info.layout);
    if (!choice.ids && !candidate.endpoints) continue;
    candidate.device.reset(libusb_ref_device(device));
    found.push_back(std::move(candidate));
  }
  if (count >= 0) libusb_free_device_list(list, 1);
  // The system's order changes from one listing to the next.
  std::sort(found.begin(), found.end(), [](const FoundDevice& a, const FoundDevice& b) {
    return std::pair(a.info.bus, a.info.address) < std::pair(b.info.bus, b.info.address);
  });
  return found;
}

std::optional<FoundDevice> PickDevice(std::vector<FoundDevice> found, UsbFailure& failure) {
  std::vector<FoundDevice> cables;
  for (FoundDevice& candidate : found) {
    if (candidate.endpoints) cables.push_back(std::move(candidate));
  }
  if (cables.size() == 1) return std::move(cables.front());
  if (cables.size() > 1) {
    failure.problem = UsbProblem::kSeveral;
    for (const FoundDevice& cable : cables) failure.candidates.push_back(cable.info);
    return std::nullopt;
  }
  // Named by its ids but not shaped like the cable: say what it is.
  for (const FoundDevice& candidate : found) {
    failure.problem = UsbProblem::kWrongLayout;
    failure.device = candidate.info;
    return std::nullopt;
  }
  failure.problem = UsbProblem::kNotFound;
  return std::nullopt;
}

UsbProblem ProblemFromError(int error) {
  switch (error) {
    case LIBUSB_ERROR_ACCESS: return UsbProblem::kDenied;
    case LIBUSB_ERROR_BUSY: return UsbProblem::kBusy;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND: return UsbProblem::kGone;
    default: return UsbProblem::kFailed;
  }
}

}  // namespace zorbly::usb
