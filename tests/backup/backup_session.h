#pragma once
// A loader session with backup memory plugged in, and the backup calls as
// the host would make them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "loader/include/remote_protocol.h"
#include "sim/backup/cartridge_flash_backup.h"
#include "sim/backup/flash_backup.h"
#include "sim/backup/no_backup.h"
#include "sim/backup/serial_eeprom.h"
#include "sim/backup/sram.h"
#include "sim/cartridge/empty_slot.h"
#include "sim/cartridge/mapper.h"
#include "sim/loader_session.h"

namespace zorbly::sim::testing {

inline constexpr std::uint32_t kDataBuffer = 0x02000000;
// Where the resident loader keeps saveChip (state block at 0x03005400).
inline constexpr std::uint32_t kSaveChipAddress = 0x03005414;

// Bytes that differ from their neighbours and from 0xFF, so that a byte out
// of place or a missing write shows.
inline std::vector<std::uint8_t> Pattern(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return bytes;
}

inline std::vector<std::uint8_t> Slice(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t size) {
  return {bytes.begin() + offset, bytes.begin() + offset + size};
}

inline std::vector<std::uint32_t> ToWords(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint32_t> words((bytes.size() + 3) / 4, 0);
  for (std::size_t i = 0; i < bytes.size(); ++i) words[i / 4] |= std::uint32_t{bytes[i]} << (8 * (i % 4));
  return words;
}

inline std::vector<std::uint8_t> ToBytes(const std::vector<std::uint32_t>& words, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size && i / 4 < words.size(); ++i) bytes[i] = static_cast<std::uint8_t>(words[i / 4] >> (8 * (i % 4)));
  return bytes;
}

class BackupSession {
 public:
  Console& console() { return session_.console(); }
  LoaderSession& session() { return session_; }

  // A mapper in the slot (in front of an empty slot) and banked SRAM behind it.
  std::shared_ptr<Sram> PlugBankedSram(std::uint32_t size) {
    mapper_ = std::make_shared<Mapper>(std::make_shared<EmptySlot>());
    console().PlugCartridge(mapper_);
    auto sram = std::make_shared<Sram>(size, [mapper = mapper_] { return mapper->BackupBank(); });
    console().PlugBackup(sram);
    return sram;
  }
  Mapper* mapper() { return mapper_.get(); }

  std::uint32_t Detect() {
    EXPECT_EQ(session_.Call(protocol::kLoaderInfo), StopReason::kWaitingForLink);
    const auto words = session_.Receive(1);
    EXPECT_EQ(words.size(), 1u);
    return words.empty() ? 0xDEADu : words[0];
  }

  std::uint16_t saveChip() { return console().Read16(kSaveChipAddress); }

  std::vector<std::uint8_t> Read(std::uint32_t code, std::uint32_t offset, std::uint32_t length) {
    EXPECT_EQ(session_.Call(code, offset, length), StopReason::kWaitingForLink);
    return ToBytes(session_.Receive((length + 3) / 4), length);
  }
  std::vector<std::uint8_t> SaveRead(std::uint32_t offset, std::uint32_t length) {
    return Read(protocol::kSaveRead, offset, length);
  }
  std::vector<std::uint8_t> EepromRead(std::uint32_t length) { return Read(protocol::kEepromRead, 0, length); }

  // One of the writes that take their data, then acknowledge.
  void Write(std::uint32_t code, std::uint32_t offset, std::span<const std::uint8_t> data) {
    session_.Call(code, offset, static_cast<std::uint32_t>(data.size()));
    EXPECT_EQ(session_.Send(ToWords(data)), StopReason::kWaitingForLink);
    EXPECT_EQ(session_.PendingToLoader(), 0u);
    const auto reply = session_.Receive(1);
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0], protocol::kSessionMarker);
  }

  void CallWithoutReply(std::uint32_t code, std::uint32_t arg1) {
    EXPECT_EQ(session_.Call(code, arg1), StopReason::kWaitingForLink);
    EXPECT_EQ(session_.PendingToLoader(), 0u);
  }

 private:
  LoaderSession session_;
  std::shared_ptr<Mapper> mapper_;
};

}  // namespace zorbly::sim::testing
