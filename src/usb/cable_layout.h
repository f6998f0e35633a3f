#pragma once
// The cable's USB interface: interface 0 with exactly three endpoints, in
// descriptor order pipe 0 (commands, bulk OUT), pipe 1 (replies, bulk IN)
// and pipe 2 (data, bulk OUT). Checked from the descriptors alone, so that
// a device that is something else is refused before anything is sent.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zorbly::usb {

// One endpoint descriptor as the device reports it.
struct EndpointDescriptor {
  std::uint8_t address = 0;     // bit 7 set: IN
  std::uint8_t attributes = 0;  // bits 0-1: control, isochronous, bulk, interrupt
  std::uint16_t maxPacketSize = 0;
};

struct CableEndpoints {
  std::uint8_t command = 0;
  std::uint8_t reply = 0;
  std::uint8_t data = 0;
  std::uint16_t replyPacketBytes = 0;  // reads ask for whole packets of this size
};

// The endpoints of interface 0, or nullopt with `found` saying what the
// interface has instead ("2 endpoints: bulk IN 0x81, interrupt OUT 0x02").
std::optional<CableEndpoints> MatchCableLayout(std::span<const EndpointDescriptor> interface0, std::string& found);

// "bulk OUT, bulk IN, bulk OUT": what the cable has, for messages.
inline constexpr const char* kCableLayoutText = "bulk OUT, bulk IN, bulk OUT";

}  // namespace zorbly::usb
