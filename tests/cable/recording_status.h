#pragma once
// A DownloadStatus that records what the session showed, and can ask to
// cancel after a number of polls.

#include <optional>
#include <string>
#include <vector>

#include "core/cable/clock.h"
#include "core/cable/download_status.h"

namespace zorbly::cable {

class RecordingStatus : public DownloadStatus {
 public:
  std::vector<std::string> events;
  std::vector<BuildMessage> messages;
  std::vector<int> positions;
  std::vector<std::string> texts;
  bool waitingShown = false;
  bool progressShown = false;
  int polls = 0;
  std::optional<int> cancelAtPoll;  // CancelRequested answers true from this poll on
  Clock* clock = nullptr;           // when set, positionMs holds when each position came
  std::vector<std::uint64_t> positionMs;

  void ShowWaiting() override {
    Note("show-waiting");
    waitingShown = true;
  }
  void RemoveWaiting() override {
    Note("remove-waiting");
    waitingShown = false;
  }
  void ShowProgress() override {
    Note("show-progress");
    progressShown = true;
  }
  void RemoveProgress() override {
    Note("remove-progress");
    progressShown = false;
  }
  void SetProgressRange(int minimum, int maximum) override {
    Note("range " + std::to_string(minimum) + " " + std::to_string(maximum));
  }
  void SetProgressPosition(int position, const std::string& text) override {
    positions.push_back(position);
    texts.push_back(text);
    if (clock != nullptr) positionMs.push_back(clock->NowMs());
  }
  void ShowMessage(const BuildMessage& message) override {
    messages.push_back(message);
    Note("message");
  }
  bool CancelRequested() override { return cancelAtPoll && ++polls >= *cancelAtPoll; }

 private:
  void Note(std::string event) { events.push_back(std::move(event)); }
};

}  // namespace zorbly::cable
