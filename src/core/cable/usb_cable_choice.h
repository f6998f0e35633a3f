#pragma once
// A USB cable as the user names it: "usb" (the one device that has the
// cable's endpoint layout), "usb:VVVV:PPPP" (by vendor and product id, in
// hexadecimal) or "usb:VVVV:PPPP@BUS.ADDR" (one of several with those ids).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorbly::cable {

struct UsbIds {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  friend bool operator==(const UsbIds&, const UsbIds&) = default;
};

struct UsbCableChoice {
  std::optional<UsbIds> ids;
  std::optional<std::uint8_t> bus;  // both or neither, and only with ids
  std::optional<std::uint8_t> address;
};

// True for "usb" and "usb:...": words meant for the USB cable, right or wrong.
bool IsUsbCableWord(std::string_view text);

// Null with `error` set when the text is not one of the three forms.
std::optional<UsbCableChoice> ParseUsbCableChoice(std::string_view text, std::string& error);

// "VVVV:PPPP", four hexadecimal digits each.
std::optional<UsbIds> ParseUsbIds(std::string_view text, std::string& error);

// "1209:5a0b", lower-case as lsusb shows them.
std::string FormatUsbIds(const UsbIds& ids);

// The word that names exactly this device: "usb:1209:5a0b@1.5".
std::string FormatUsbCableWord(const UsbIds& ids, std::uint8_t bus, std::uint8_t address);

}  // namespace zorbly::cable
