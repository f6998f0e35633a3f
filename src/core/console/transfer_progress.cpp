#include "core/console/transfer_progress.h"

#include <cstdio>
#include <string>

namespace zorbly::console {

TransferProgress::TransferProgress(cable::DownloadStatus& status, std::uint64_t total)
    : status_(status), total_(total) {
  status_.ShowProgress();
  status_.SetProgressRange(0, 100);
}

TransferProgress::~TransferProgress() { status_.RemoveProgress(); }

void TransferProgress::Advance(std::uint64_t done) {
  const int percent = total_ ? static_cast<int>(done * 100 / total_) : 100;
  char text[8];
  std::snprintf(text, sizeof text, "%3d", percent);
  status_.SetProgressPosition(percent, text);
  status_.StreamProgress(done, total_);
}

}  // namespace zorbly::console
