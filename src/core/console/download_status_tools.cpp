/*
 * Puts a console tool's progress on a cable::DownloadStatus bar. BeginPhase shows the bar, and
 * only the first phase of a run sets its 0 to 100 range. Progress moves the bar in whole percents,
 * and EndWork removes it once per shown run.
 */
#include "core/console/download_status_tools.h"

#include <cstdio>

namespace zorbly::console {

void DownloadStatusTools::BeginPhase(ToolPhase, const std::string&, bool) {
  status_.ShowProgress();
  if (!shown_) status_.SetProgressRange(0, 100);
  shown_ = true;
}

void DownloadStatusTools::Progress(std::uint64_t done, std::uint64_t total) {
  // A zero total counts as finished (100), so it never divides by zero; 3 of 8 gives 37,
  // truncated.
  const int percent = total ? static_cast<int>(done * 100 / total) : 100;
  char text[8];
  std::snprintf(text, sizeof text, "%3d", percent);
  status_.SetProgressPosition(percent, text);
  status_.StreamProgress(done, total);
}

void DownloadStatusTools::EndWork() {
  if (!shown_) return;
  shown_ = false;
  status_.RemoveProgress();
}

}  // namespace zorbly::console
