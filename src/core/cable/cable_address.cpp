#include "core/cable/cable_address.h"

#include <charconv>

namespace zorbly::cable {
namespace {

bool Number(std::string_view text, unsigned max, unsigned& value) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value <= max;
}

}  // namespace

std::optional<CableAddress> ParseCableAddress(std::string_view text, std::string& error) {
  CableAddress address;
  std::string_view port;
  if (!text.empty() && text[0] == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      error = "'" + std::string(text) + "' is not [IPV6-ADDRESS]:PORT";
      return std::nullopt;
    }
    address.host = std::string(text.substr(1, close - 1));
    port = text.substr(close + 2);
  } else {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || text.substr(0, colon).find(':') != std::string_view::npos) {
      error = "'" + std::string(text) + "' is not HOST:PORT (an IPv6 host goes in brackets)";
      return std::nullopt;
    }
    address.host = std::string(text.substr(0, colon));
    port = text.substr(colon + 1);
  }
  unsigned value = 0;
  if (address.host.empty() || !Number(port, 65535, value)) {
    error = "'" + std::string(text) + "' is not HOST:PORT with a port from 0 to 65535";
    return std::nullopt;
  }
  address.port = static_cast<std::uint16_t>(value);
  return address;
}

bool IsLoopbackHost(std::string_view host) {
  if (host == "localhost" || host == "::1") return true;
  unsigned parts[4];
  std::size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const std::size_t dot = i < 3 ? host.find('.', start) : host.size();
    if (dot == std::string_view::npos || !Number(host.substr(start, dot - start), 255, parts[i]) ||
        host.substr(start, dot - start).size() > 3)
      return false;
    start = dot + 1;
  }
  return start == host.size() + 1 && parts[0] == 127;
}

std::string FormatCableAddress(const CableAddress& address) {
  const bool v6 = address.host.find(':') != std::string::npos;
  return (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

}  // namespace zorbly::cable
