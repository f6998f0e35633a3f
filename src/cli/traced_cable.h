#pragma once
// The channels and clock a command talks through: the backend's own, or the
// trace writer in front of them when --trace asked for one.

#include <memory>
#include <string>

#include "cli/cable_backend.h"
#include "core/cable/tracing_channels.h"
#include "core/io/file_system.h"

namespace zorbly::cli {

class TracedCable {
 public:
  // False, with the reason printed, when the trace file can't be started.
  bool Open(CableBackend& backend, FileSystem& fs, const std::string& tracePath);
  cable::CableChannels& channels();
  cable::Clock& clock();
  // Keeps the trace, whatever the command's outcome. False, with the reason
  // printed, when it could not be written whole.
  bool CommitTrace();

 private:
  CableBackend* backend_ = nullptr;
  std::string tracePath_;
  std::unique_ptr<OutputFile> traceFile_;
  std::unique_ptr<cable::TracingChannels> traced_;
};

}  // namespace zorbly::cli
