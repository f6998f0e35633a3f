#include "core/cable/usb_cable_choice.h"

#include <charconv>
#include <cstdio>

namespace zorbly::cable {
namespace {

constexpr std::string_view kUsbWord = "usb";

std::optional<std::uint16_t> Hex16(std::string_view text) {
  if (text.size() != 4) return std::nullopt;
  std::uint16_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "'TEXT' WHY", built up in place (GCC 12 warns wrongly about a chain of +).
std::string Quoted(std::string_view text, std::string_view why) {
  std::string quoted = "'";
  quoted += text;
  quoted += "' ";
  quoted += why;
  return quoted;
}

std::optional<std::uint8_t> Decimal(std::string_view text, unsigned low, unsigned high) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

}  // namespace

bool IsUsbCableWord(std::string_view text) {
  return text.starts_with(kUsbWord) && (text.size() == kUsbWord.size() || text[kUsbWord.size()] == ':');
}

std::optional<UsbIds> ParseUsbIds(std::string_view text, std::string& error) {
  const std::size_t colon = text.find(':');
  std::optional<std::uint16_t> vendor;
  std::optional<std::uint16_t> product;
  if (colon != std::string_view::npos) {
    vendor = Hex16(text.substr(0, colon));
    product = Hex16(text.substr(colon + 1));
  }
  if (!vendor || !product) {
    error = Quoted(text, "is not VVVV:PPPP, the vendor and product ids in hexadecimal (as lsusb shows them)");
    return std::nullopt;
  }
  return UsbIds{*vendor, *product};
}

std::optional<UsbCableChoice> ParseUsbCableChoice(std::string_view text, std::string& error) {
  if (!IsUsbCableWord(text)) {
    error = Quoted(text, "is not usb, usb:VVVV:PPPP or usb:VVVV:PPPP@BUS.ADDR");
    return std::nullopt;
  }
  UsbCableChoice choice;
  if (text.size() == kUsbWord.size()) return choice;
  std::string_view rest = text.substr(kUsbWord.size() + 1);
  const std::size_t at = rest.find('@');
  choice.ids = ParseUsbIds(rest.substr(0, at), error);
  if (!choice.ids) return std::nullopt;
  if (at == std::string_view::npos) return choice;
  const std::string_view where = rest.substr(at + 1);
  const std::size_t dot = where.find('.');
  if (dot != std::string_view::npos) {
    choice.bus = Decimal(where.substr(0, dot), 0, 255);
    choice.address = Decimal(where.substr(dot + 1), 1, 127);
  }
  if (!choice.bus || !choice.address) {
    error = Quoted(where, "is not BUS.ADDR, the bus number and device address in decimal (zorbly cable list shows them)");
    return std::nullopt;
  }
  return choice;
}

std::string FormatUsbIds(const UsbIds& ids) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%04x", ids.vendor, ids.product);
  return text;
}

std::string FormatUsbCableWord(const UsbIds& ids, std::uint8_t bus, std::uint8_t address) {
  return "usb:" + FormatUsbIds(ids) + "@" + std::to_string(bus) + "." + std::to_string(address);
}

}  // namespace zorbly::cable
