#include "cli/traced_cable.h"

#include <cstdio>

namespace zorbly::cli {

bool TracedCable::Open(CableBackend& backend, FileSystem& fs, const std::string& tracePath) {
  backend_ = &backend;
  tracePath_ = tracePath;
  if (tracePath.empty()) return true;
  traceFile_ = fs.CreateReplacing(tracePath);
  if (!traceFile_) {
    std::fprintf(stderr, "zorbly: %s\n", WithReason("can't write the trace " + tracePath, fs.LastError()).c_str());
    return false;
  }
  traced_ = std::make_unique<cable::TracingChannels>(backend.channels(), backend.clock(), *traceFile_);
  return true;
}

cable::CableChannels& TracedCable::channels() {
  return traced_ ? static_cast<cable::CableChannels&>(*traced_) : backend_->channels();
}

cable::Clock& TracedCable::clock() {
  return traced_ ? static_cast<cable::Clock&>(*traced_) : backend_->clock();
}

bool TracedCable::CommitTrace() {
  if (!traceFile_ || (traced_->ok() && traceFile_->Commit())) return true;
  std::fprintf(stderr, "zorbly: %s\n", WithReason("can't write the trace " + tracePath_, traceFile_->Error()).c_str());
  return false;
}

}  // namespace zorbly::cli
