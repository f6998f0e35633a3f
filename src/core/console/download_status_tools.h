#pragma once
// A console tool's progress on a download's status windows (the window's
// progress window, a test's recorder): the phases show as the bar's
// progress, Cancel is the progress window's. A status window that can say
// what the tool does implements ToolStatus itself.

#include "core/cable/download_status.h"
#include "core/console/tool_status.h"

namespace zorbly::console {

class DownloadStatusTools : public ToolStatus {
 public:
  explicit DownloadStatusTools(cable::DownloadStatus& status) : status_(status) {}

  void ShowWaiting() override { status_.ShowWaiting(); }
  void RemoveWaiting() override { status_.RemoveWaiting(); }
  void BeginPhase(ToolPhase phase, const std::string& text, bool cancellable) override;
  void Progress(std::uint64_t done, std::uint64_t total) override;
  void EndWork() override;
  bool CancelRequested() override { return status_.CancelRequested(); }

 private:
  cable::DownloadStatus& status_;
  bool shown_ = false;
};

}  // namespace zorbly::console
