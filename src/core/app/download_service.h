#pragma once
// The window's download: the core download pipeline over the cable, with
// the options the window passes and the window's rule for an oversized
// image (its message, then the part that fits is written).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/cable/cable_channels.h"
#include "core/cable/clock.h"
#include "core/cable/download_session.h"
#include "core/cable/download_status.h"
#include "core/io/file_system.h"
#include "core/io/state_folder.h"

namespace zorbly::app {

// How a download ended. Anything but kFinished has already been reported
// to the user by the download itself; the window then stays up as it was.
enum class DownloadResult {
  kFinished,
  kCableMissing,  // no cable, or it could not be opened
  kCancelled,     // the user pressed Cancel
  kFailed,        // the link or the output file failed
};

// What the window lets the user choose about a download.
struct DownloadChoices {
  bool verify = false;
  bool changedOnly = false;
};

struct DownloadOutcome {
  DownloadOutcome(DownloadResult result = DownloadResult::kFinished) : result(result) {}  // NOLINT: plain results convert
  DownloadResult result;
  std::vector<std::string> notes;  // lines for the user after a finished download
};

// The request the window makes for an image and its choices.
cable::DownloadRequest WindowDownloadRequest(const std::string& outputPath, const DownloadChoices& choices,
                                             const cable::AskQuestion& ask = nullptr);

// One per window: the cable is opened by the first download and kept for
// the next ones.
class CableDownloadService {
 public:
  // `journals` keeps the recovery journals of writes that keep other
  // images' bytes; null: such writes are refused.
  CableDownloadService(cable::CableChannels& channels, cable::Clock& clock, FileSystem& fs,
                       std::span<const std::uint8_t> loader, StateFolder* journals)
      : channels_(channels), clock_(clock), fs_(fs), loader_(loader.begin(), loader.end()), journals_(journals) {}

  // `ask` puts the download's questions to the user (overwrite the next
  // image, replace a loader cartridge, finish an interrupted write).
  DownloadOutcome Download(const std::string& outputPath, cable::DownloadStatus& status,
                           const DownloadChoices& choices, const cable::AskQuestion& ask = nullptr);
  // Of the last download, for tests.
  const cable::DownloadReport& lastReport() const { return lastReport_; }
  // The one session, for the console tools that share it; made on first use.
  cable::DownloadSession& Session(cable::DownloadStatus& status);

 private:
  cable::CableChannels& channels_;
  cable::Clock& clock_;
  FileSystem& fs_;
  std::vector<std::uint8_t> loader_;
  StateFolder* journals_;
  // Made with the first download; the status windows belong to the one
  // main window, so they are the same for every download.
  std::unique_ptr<cable::DownloadSession> session_;
  cable::DownloadReport lastReport_;
};

}  // namespace zorbly::app
