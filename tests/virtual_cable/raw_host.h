#pragma once
// The host's side of the cable, packet by packet, for driving the virtual
// cable without the download session.

#include <cstdint>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "loader/host/console_loader.h"
#include "loader/include/remote_protocol.h"
#include "sim/cable/virtual_cable.h"

namespace zorbly::sim::testing {

using cable::CableStatus;
inline constexpr std::uint32_t kTimeoutMs = 1000;

inline std::vector<std::uint8_t> Bytes(std::span<const std::uint32_t> words) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t w : words) {
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
  }
  return bytes;
}

class RawHost {
 public:
  explicit RawHost(VirtualCable& cable) : cable_(cable) {}

  CableStatus Command(std::vector<std::uint8_t> packet) { return cable_.WriteCommand(packet, kTimeoutMs); }

  CableStatus ReadWord(std::uint32_t& word) {
    std::uint8_t bytes[4] = {};
    const CableStatus status = cable_.ReadReply(bytes, kTimeoutMs);
    word = static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16) | std::uint32_t{bytes[3]} << 24;
    return status;
  }

  std::uint32_t ReadVariable(int id) {
    EXPECT_EQ(Command({0x03, static_cast<std::uint8_t>(id)}), CableStatus::kOk);
    std::uint32_t value = 0xDEADDEAD;
    EXPECT_EQ(ReadWord(value), CableStatus::kOk);
    return value;
  }

  void WriteVariable(int id, std::uint32_t value) {
    const auto v = Bytes(std::span(&value, 1));
    EXPECT_EQ(Command({0x03, static_cast<std::uint8_t>(id | 0x80), v[0], v[1], v[2], v[3]}), CableStatus::kOk);
    std::uint32_t ignored = 0;
    EXPECT_EQ(ReadWord(ignored), CableStatus::kOk);
  }

  CableStatus Call(std::uint32_t code, std::uint32_t a1 = 0, std::uint32_t a2 = 0, std::uint32_t a3 = 0) {
    const std::uint32_t words[] = {code, a1, a2, a3};
    std::vector<std::uint8_t> packet = {0x00, 4};
    const auto body = Bytes(words);
    packet.insert(packet.end(), body.begin(), body.end());
    return Command(packet);
  }

  CableStatus BulkWrite(std::span<const std::uint32_t> words) {
    const CableStatus status = Command({0x02, static_cast<std::uint8_t>(words.size()),
                                        static_cast<std::uint8_t>(words.size() >> 8)});
    if (status != CableStatus::kOk) return status;
    return cable_.WriteData(Bytes(words), kTimeoutMs);
  }

  CableStatus BulkRead(std::vector<std::uint32_t>& words, std::size_t n) {
    CableStatus status =
        Command({0x01, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)});
    words.assign(n, 0);
    for (std::size_t i = 0; i < n && status == CableStatus::kOk; ++i) status = ReadWord(words[i]);
    return status;
  }

  CableStatus BootWrite(std::span<const std::uint32_t> words) {
    const CableStatus status = Command({0x02, static_cast<std::uint8_t>(words.size()),
                                        static_cast<std::uint8_t>(words.size() >> 8), 0x0A, 0, 0, 0, 0});
    if (status != CableStatus::kOk) return status;
    return cable_.WriteData(Bytes(words), kTimeoutMs);
  }

  // Length word, then the loader, as a fresh session starts.
  void Upload() {
    const std::uint32_t length = static_cast<std::uint32_t>(ConsoleLoaderSize);
    ASSERT_EQ(BootWrite(std::span(&length, 1)), CableStatus::kOk);
    std::vector<std::uint32_t> words((ConsoleLoaderSize + 3) / 4, 0);
    for (std::size_t i = 0; i < ConsoleLoaderSize; ++i) words[i / 4] |= std::uint32_t{ConsoleLoader[i]} << (8 * (i % 4));
    ASSERT_EQ(BootWrite(words), CableStatus::kOk);
  }

  std::vector<std::uint32_t> Ask(std::uint32_t code, std::size_t n, std::uint32_t a1 = 0, std::uint32_t a2 = 0,
                                 std::uint32_t a3 = 0) {
    EXPECT_EQ(Call(code, a1, a2, a3), CableStatus::kOk);
    std::vector<std::uint32_t> answer;
    EXPECT_EQ(BulkRead(answer, n), CableStatus::kOk);
    return answer;
  }

 private:
  VirtualCable& cable_;
};

inline std::unique_ptr<VirtualCable> MakeCable(VirtualConsoleOptions options = {}) {
  std::string error;
  auto cable = VirtualCable::Create(options, error);
  EXPECT_NE(cable, nullptr) << error;
  if (cable) {
    EXPECT_EQ(cable->Open(), CableStatus::kOk);
  }
  return cable;
}

}  // namespace zorbly::sim::testing
