#pragma once
// Progress of a long transfer with the loader (a cartridge dump, a 1 MB
// save), shown through a DownloadStatus and cancellable between pieces.

#include <cstdint>

#include "core/cable/download_status.h"

namespace zorbly::console {

class TransferProgress {
 public:
  // Shows the progress; it goes away when this object does.
  TransferProgress(cable::DownloadStatus& status, std::uint64_t total);
  ~TransferProgress();
  TransferProgress(const TransferProgress&) = delete;
  TransferProgress& operator=(const TransferProgress&) = delete;

  bool CancelRequested() { return status_.CancelRequested(); }
  void Advance(std::uint64_t done);

 private:
  cable::DownloadStatus& status_;
  std::uint64_t total_;
};

}  // namespace zorbly::console
