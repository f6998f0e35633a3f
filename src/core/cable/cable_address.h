#pragma once
// Where a networked cable is: "HOST:PORT", with an IPv6 host in brackets
// ("[::1]:PORT"); as a cable choice, behind "tcp:".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorbly::cable {

inline constexpr std::string_view kTcpCablePrefix = "tcp:";

struct CableAddress {
  std::string host;  // without brackets
  std::uint16_t port = 0;
};

// Null with `error` set when the text is not HOST:PORT with a port of
// 0-65535 (0: any free port, for a server).
std::optional<CableAddress> ParseCableAddress(std::string_view text, std::string& error);

// "localhost", an IPv4 address in 127.0.0.0/8, or the IPv6 ::1: a host only
// this machine can reach.
bool IsLoopbackHost(std::string_view host);

// "HOST:PORT", brackets restored for IPv6.
std::string FormatCableAddress(const CableAddress& address);

}  // namespace zorbly::cable
