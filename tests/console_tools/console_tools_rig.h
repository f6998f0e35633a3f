#pragma once
// A virtual console behind the virtual cable, the real loader, an in-memory
// file system and a download session over them.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console_loader.h"
#include "core/cable/download_session.h"
#include "core/cable/download_status.h"
#include "core/io/memory_file_system.h"
#include "sim/cable/virtual_cable.h"

namespace zorbly::console_tools {

class QuietStatus : public cable::DownloadStatus {
 public:
  std::vector<std::string> messages;
  void ShowWaiting() override {}
  void RemoveWaiting() override {}
  void ShowProgress() override {}
  void RemoveProgress() override {}
  void SetProgressRange(int, int) override {}
  void SetProgressPosition(int, const std::string&) override {}
  void ShowMessage(const BuildMessage& message) override { messages.push_back(message.text); }
  bool CancelRequested() override { return false; }
};

struct Rig {
  std::unique_ptr<sim::VirtualCable> cable;
  MemoryFileSystem fs;
  QuietStatus status;
  std::unique_ptr<cable::DownloadSession> session;

  explicit Rig(const sim::VirtualConsoleOptions& options) {
    std::string error;
    cable = sim::VirtualCable::Create(options, error);
    if (!cable) {
      ADD_FAILURE() << error;
      return;
    }
    session = std::make_unique<cable::DownloadSession>(*cable, *cable, fs, status,
                                                       std::span<const std::uint8_t>(ConsoleLoader, ConsoleLoaderSize));
  }
  static sim::VirtualConsoleOptions Options(const std::string& cart, const std::string& save = "none") {
    sim::VirtualConsoleOptions options;
    options.cart = cart;
    options.save = save;
    return options;
  }
};

inline std::vector<std::uint8_t> Noise(std::size_t count, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(count);
  std::uint32_t x = seed;
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return bytes;
}

}  // namespace zorbly::console_tools
