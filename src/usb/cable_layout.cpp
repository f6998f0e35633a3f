#include "usb/cable_layout.h"

#include <cstdio>

namespace zorbly::usb {
namespace {

constexpr std::uint8_t kDirectionIn = 0x80;
constexpr std::uint8_t kTransferTypeMask = 0x03;
constexpr std::uint8_t kBulk = 0x02;

std::string Describe(const EndpointDescriptor& endpoint) {
  static const char* const kTypes[] = {"control", "isochronous", "bulk", "interrupt"};
  char text[48];
  std::snprintf(text, sizeof text, "%s %s 0x%02x", kTypes[endpoint.attributes & kTransferTypeMask],
                (endpoint.address & kDirectionIn) ? "IN" : "OUT", endpoint.address);
  return text;
}

bool IsBulk(const EndpointDescriptor& endpoint, bool in) {
  return (endpoint.attributes & kTransferTypeMask) == kBulk && ((endpoint.address & kDirectionIn) != 0) == in;
}

}  // namespace

std::optional<CableEndpoints> MatchCableLayout(std::span<const EndpointDescriptor> interface0, std::string& found) {
  // A packet size of 0 would make every read ask for nothing.
  if (interface0.size() == 3 && IsBulk(interface0[0], false) && IsBulk(interface0[1], true) &&
      IsBulk(interface0[2], false) && interface0[1].maxPacketSize > 0) {
    return CableEndpoints{interface0[0].address, interface0[1].address, interface0[2].address,
                          interface0[1].maxPacketSize};
  }
  found = std::to_string(interface0.size()) + (interface0.size() == 1 ? " endpoint" : " endpoints");
  for (std::size_t i = 0; i < interface0.size(); ++i) {
    found += (i == 0 ? ": " : ", ") + Describe(interface0[i]);
    if (interface0[i].maxPacketSize == 0) found += " (packets of 0 bytes)";
  }
  return std::nullopt;
}

}  // namespace zorbly::usb
