#include "core/console/tool_status.h"

#include <algorithm>

namespace zorbly::console {

void ToolProgress::Begin(ToolPhase phase, const std::string& text, bool cancellable) {
  cancellable_ = cancellable;
  shown_ = true;
  status_.BeginPhase(phase, text, cancellable);
  Show();
}

void ToolProgress::Advance(std::uint64_t bytes) {
  done_ += bytes;
  Show();
}

void ToolProgress::Replan(std::uint64_t remaining) { total_ = done_ + remaining; }

void ToolProgress::Show() {
  const std::uint64_t total = std::max(total_, done_);
  std::uint64_t done = done_;
  const double share = total ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
  if (share < shownShare_) {
    done = static_cast<std::uint64_t>(shownShare_ * static_cast<double>(total));
  } else {
    shownShare_ = share;
  }
  status_.Progress(std::min(done, total), total);
}

bool ToolProgress::CancelRequested() { return cancellable_ && status_.CancelRequested(); }

void ToolProgress::End() {
  if (!shown_) return;
  shown_ = false;
  status_.EndWork();
}

}  // namespace zorbly::console
