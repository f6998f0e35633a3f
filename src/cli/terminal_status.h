#pragma once
// What a long console command shows on the command line: progress and the
// instruction to switch the console on go to stderr, so that stdout holds
// only results. On a terminal a bar fitted to its width with percent, rate
// and time left; otherwise a plain line at the first piece, every few
// seconds and at the end. Messages go to stderr; Ctrl+C asks to cancel between chunks.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <utility>

#include "core/cable/clock.h"
#include "core/cable/download_status.h"

namespace zorbly::cli {

class TerminalStatus : public cable::DownloadStatus {
 public:
  // Progress on stderr, as a bar when stderr is a terminal. `clock` times
  // the rate and the time left: the link's simulated time on the virtual
  // console (`simulatedTime`, said beside every rate), the wall's on a real
  // cable.
  TerminalStatus(cable::Clock& clock, bool simulatedTime);
  // Progress on `out`, as a bar when `terminal`.
  TerminalStatus(std::FILE* out, bool terminal, cable::Clock& clock, bool simulatedTime = false);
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
  // Work that follows the stream in the same progress (what the console
  // still holds to write), in bytes at the stream's rate: counted in the
  // time left, so the bar does not sit at 99% with a second to go while it runs.
  void StreamBacklog(std::uint64_t bytes) override { workAfterStream_ = bytes; }

  // Milliseconds from the write's announcement to the last chunk.
  std::uint64_t streamMs() const { return lastMs_ - startMs_; }
  bool simulatedTime() const { return simulated_; }

  // Lines without a terminal come at most this often (on `clock`).
  static constexpr std::uint64_t kLineIntervalMs = 5000;

 private:
  void EndBarLine();
  void DrawBar(std::uint64_t bytesSent, std::uint64_t bytesTotal, const std::string& rate, const std::string& left);

  std::FILE* out_;
  bool terminal_;
  cable::Clock& clock_;
  bool simulated_ = false;
  bool waitingShown_ = false;
  bool streaming_ = false;
  bool barDrawn_ = false;
  int percent_ = 0;
  std::string verb_ = "sent";
  std::uint64_t workAfterStream_ = 0;
  std::uint64_t lastLineMs_ = 0;
  bool firstLineShown_ = false;
  bool finalLineShown_ = false;
  std::uint64_t startMs_ = 0;
  std::uint64_t lastMs_ = 0;
  // (ms, bytes sent) of the last few seconds: the pace now, which is the
  // chip's once the link has run ahead of it.
  std::deque<std::pair<std::uint64_t, std::uint64_t>> recent_;
};

// True once Ctrl+C was pressed while a TerminalStatus listens for it.
bool InterruptRequested();

// Whether Ctrl+C may end a cable transfer in flight: only where the work
// can stop anywhere (a download's stream). A console tool stops between its
// pieces instead, so that putting a save back after a cancel still runs.
void AllowCancelInTransfers(bool allowed);
// What the cable backends look at during a transfer.
bool TransferCancelRequested();

// Whether the stream is an interactive terminal.
bool IsTerminal(std::FILE* stream);

// Columns of the terminal behind `stream`: asked of the terminal, else
// $COLUMNS, else 80.
int TerminalColumns(std::FILE* stream);

// "204.0 KB/s" (1 KB = 1024 bytes), "512 bytes/s" below 1 KB/s: the one
// way rates are written.
std::string RateText(double bytesPerSecond);
// "1.23 s of simulated link time (204.0 KB/s)", or without "of simulated
// link time" on a real cable: how long a transfer of `bytes` took.
std::string TimingText(std::uint64_t bytes, std::uint64_t ms, bool simulated);

}  // namespace zorbly::cli
