#pragma once
// What a download shows on the command line: a progress bar with percent,
// rate and time left on a terminal, plain lines otherwise; messages on
// stderr; Ctrl+C asks to cancel between chunks.

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/cable/clock.h"
#include "core/cable/download_status.h"

namespace zorbly::cli {

class TerminalStatus : public cable::DownloadStatus {
 public:
  // `clock` times the rate and the time left: the link's simulated time on
  // the virtual console, the wall's on a real cable.
  TerminalStatus(std::FILE* out, bool terminal, cable::Clock& clock);
  ~TerminalStatus() override;

  void ShowWaiting() override;
  void RemoveWaiting() override {}
  void ShowProgress() override;
  void RemoveProgress() override;
  void SetProgressRange(int, int) override {}
  void SetProgressPosition(int position, const std::string&) override { percent_ = position; }
  void ShowMessage(const BuildMessage& message) override;
  bool CancelRequested() override;
  void StreamProgress(std::uint64_t bytesSent, std::uint64_t bytesTotal) override;

  // The word progress lines start with: "sent" (the default), "read", ...
  void SetVerb(std::string verb) { verb_ = std::move(verb); }

  // Milliseconds from the write's announcement to the last chunk.
  std::uint64_t streamMs() const { return lastMs_ - startMs_; }

 private:
  void EndBarLine();

  std::FILE* out_;
  bool terminal_;
  cable::Clock& clock_;
  bool waitingShown_ = false;
  bool streaming_ = false;
  bool barDrawn_ = false;
  int percent_ = 0;
  std::string verb_ = "sent";
  int lastLinePercent_ = -1;
  std::uint64_t startMs_ = 0;
  std::uint64_t lastMs_ = 0;
};

// True once Ctrl+C was pressed while a TerminalStatus listens for it.
bool InterruptRequested();

// Whether the stream is an interactive terminal.
bool IsTerminal(std::FILE* stream);

}  // namespace zorbly::cli
