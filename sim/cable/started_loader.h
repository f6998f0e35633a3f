#pragma once
// A virtual cable with the real loader started on it, for benchmarks and
// tests that drive the loader's calls through the host's LoaderCalls.

#include <memory>
#include <span>
#include <string>

#include "core/cable/quiet_status.h"
#include "core/cable/download_session.h"
#include "core/cable/download_status.h"
#include "core/console/loader_calls.h"
#include "core/io/memory_file_system.h"
#include "loader/host/console_loader.h"
#include "sim/cable/virtual_cable.h"

namespace zorbly::sim {

using QuietStatus = cable::QuietStatus;

struct StartedLoader {
  std::unique_ptr<VirtualCable> cable;
  MemoryFileSystem fs;
  QuietStatus status;
  std::unique_ptr<cable::DownloadSession> session;
  std::unique_ptr<console::LoaderCalls> calls;
  cable::DownloadReport report;

  // The cable, with `error` set when the options name something unknown.
  StartedLoader(const VirtualConsoleOptions& options, std::string& error)
      : cable(VirtualCable::Create(options, error)) {}
  // Uploads the loader and asks what is in the slot; false when that failed.
  bool Start() {
    if (!cable) return false;
    session = std::make_unique<cable::DownloadSession>(*cable, *cable, fs, status,
                                                       std::span<const std::uint8_t>(ConsoleLoader, ConsoleLoaderSize));
    report = session->StartLoader();
    if (!report.ok()) return false;
    calls = std::make_unique<console::LoaderCalls>(session->protocol());
    return true;
  }
};

}  // namespace zorbly::sim
