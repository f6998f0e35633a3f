#pragma once
// The networked cable's wire format. The client sends frames: one channel
// byte, a 4-byte little-endian byte count, then for a write that many bytes.
// The server answers a write with nothing and a read with exactly that many
// reply bytes, as soon as it has them. Other programs serve and use this
// format, so it stays as it is.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zorbly::cable::frame {

inline constexpr std::uint8_t kCommandChannel = 0x00;  // write: a packet for the cable
inline constexpr std::uint8_t kReplyChannel = 0x01;    // read: bytes of the reply stream
inline constexpr std::uint8_t kDataChannel = 0x02;     // write: data words
inline constexpr std::size_t kHeaderBytes = 5;
// Far above the largest transfer the protocol makes (65,535 words); a
// larger count is a broken or hostile peer, not a cable.
inline constexpr std::uint32_t kMaxFrameBytes = 1u << 20;

// All a server sends to a program it turns away, because another holds the
// cable, before it closes the connection; never part of a served one.
inline constexpr char kTurnedAwayNotice[] = "ZORBLY CABLE BUSY: another program holds the cable\n";
inline constexpr std::size_t kTurnedAwayNoticeBytes = sizeof kTurnedAwayNotice - 1;

inline std::array<std::uint8_t, kHeaderBytes> Header(std::uint8_t channel, std::uint32_t count) {
  return {channel, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
          static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 24)};
}

inline std::uint32_t HeaderCount(const std::array<std::uint8_t, kHeaderBytes>& header) {
  return static_cast<std::uint32_t>(header[1]) | static_cast<std::uint32_t>(header[2]) << 8 |
         static_cast<std::uint32_t>(header[3]) << 16 | static_cast<std::uint32_t>(header[4]) << 24;
}

}  // namespace zorbly::cable::frame
