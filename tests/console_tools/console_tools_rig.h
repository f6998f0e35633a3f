#pragma once
// A virtual console behind the virtual cable, the real loader, an in-memory
// file system and a download session over them.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console_loader.h"
#include "core/app/console_tool_service.h"
#include "core/cable/download_session.h"
#include "core/cable/download_status.h"
#include "core/cable/quiet_status.h"
#include "core/console/tool_status.h"
#include "core/io/memory_file_system.h"
#include "sim/cable/virtual_cable.h"
#include "tests/support/noise.h"

namespace zorbly::console_tools {

// Quiet, but keeps what it was asked to show.
class QuietStatus : public cable::QuietStatus {
 public:
  std::vector<std::string> messages;
  void ShowMessage(const BuildMessage& message) override { messages.push_back(message.text); }
};

// What a tool showed: its phases in order, the last progress, and a cancel
// asked for once the work done reaches `cancelAt` in a phase of `cancelIn`.
struct ToolLog : console::ToolStatus {
  struct Phase {
    console::ToolPhase phase;
    std::string text;
    bool cancellable;
  };
  std::vector<Phase> phases;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  int shown = 0;  // BeginPhase without EndWork yet
  std::optional<std::uint64_t> cancelAt;
  std::optional<console::ToolPhase> cancelIn;
  bool cancelAsked = false;
  bool wentBack = false;

  void ShowWaiting() override {}
  void RemoveWaiting() override {}
  void BeginPhase(console::ToolPhase phase, const std::string& text, bool cancellable) override {
    phases.push_back({phase, text, cancellable});
    shown = 1;
  }
  void Progress(std::uint64_t d, std::uint64_t t) override {
    // The share shown never goes back.
    if (total != 0 && t != 0 && d * total < done * t) wentBack = true;
    done = d;
    total = t;
  }
  void EndWork() override { shown = 0; }
  bool CancelRequested() override {
    if (!cancelAt || done < *cancelAt || phases.empty()) return false;
    if (cancelIn && phases.back().phase != *cancelIn) return false;
    cancelAsked = true;
    return true;
  }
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
  // The console-tools service over the same cable, as the front ends make it.
  std::unique_ptr<app::ConsoleToolService> Service(console::ToolStatus& tools) {
    return std::make_unique<app::ConsoleToolService>(*cable, *cable, fs, std::span<const std::uint8_t>(ConsoleLoader, ConsoleLoaderSize),
                                                     tools, app::ConsoleToolOptions{.virtualConsole = true});
  }
  static sim::VirtualConsoleOptions Options(const std::string& cart, const std::string& save = "none") {
    sim::VirtualConsoleOptions options;
    options.cart = cart;
    options.save = save;
    return options;
  }
};

using zorbly::testing::Noise;

}  // namespace zorbly::console_tools
