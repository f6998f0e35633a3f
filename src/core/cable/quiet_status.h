#pragma once
// A download status that shows nothing and never asks to stop: for work
// nobody watches (benchmarks, fuzzing, tools that report in their own words).

#include <string>

#include "core/cable/download_status.h"

namespace zorbly::cable {

class QuietStatus : public DownloadStatus {
 public:
  void ShowWaiting() override {}
  void RemoveWaiting() override {}
  void ShowProgress() override {}
  void RemoveProgress() override {}
  void SetProgressRange(int, int) override {}
  void SetProgressPosition(int, const std::string&) override {}
  void ShowMessage(const BuildMessage&) override {}
  bool CancelRequested() override { return false; }
};

}  // namespace zorbly::cable
