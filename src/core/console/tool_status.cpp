#include "core/console/tool_status.h"

#include <algorithm>

namespace zorbly::console {

void ToolProgress::Begin(ToolPhase phase, const std::string& text, bool cancellable) {
  cancellable_ = cancellable;
  shown_ = true;
  status_.BeginPhase(phase, text, cancellable);
  status_.Progress(done_, std::max(total_, done_));
}

void ToolProgress::Advance(std::uint64_t bytes) {
  done_ += bytes;
  status_.Progress(done_, std::max(total_, done_));
}

bool ToolProgress::CancelRequested() { return cancellable_ && status_.CancelRequested(); }

void ToolProgress::End() {
  if (!shown_) return;
  shown_ = false;
  status_.EndWork();
}

}  // namespace zorbly::console
