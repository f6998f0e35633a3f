#include "cli/terminal_status.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "core/console/tool_report.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace zorbly::cli {
namespace {

volatile std::sig_atomic_t interrupted = 0;

extern "C" void OnInterrupt(int) {
  interrupted = 1;
  // A second Ctrl+C ends the program the usual way.
  std::signal(SIGINT, SIG_DFL);
}

std::string Duration(std::uint64_t ms) {
  std::uint64_t seconds = (ms + 999) / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                static_cast<unsigned long long>(seconds % 60));
  return text;
}

}  // namespace

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

int TerminalColumns(std::FILE* stream) {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (GetConsoleScreenBufferInfo(handle, &info)) return info.srWindow.Right - info.srWindow.Left + 1;
#else
  winsize size{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
  if (const char* columns = std::getenv("COLUMNS")) {
    const int value = std::atoi(columns);
    if (value > 0) return value;
  }
  return 80;
}

std::string RateText(double bytesPerSecond) {
  char text[32];
  if (bytesPerSecond < 1024.0) {
    std::snprintf(text, sizeof text, "%.0f bytes/s", bytesPerSecond);
  } else {
    std::snprintf(text, sizeof text, "%.1f KB/s", bytesPerSecond / 1024.0);
  }
  return text;
}

std::string TimingText(std::uint64_t bytes, std::uint64_t ms, bool simulated) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f s", static_cast<double>(ms) / 1000.0);
  return std::string(seconds) + (simulated ? " of simulated link time" : "") + " (" +
         RateText(static_cast<double>(bytes) * 1000.0 / static_cast<double>(std::max<std::uint64_t>(ms, 1))) + ")";
}

TerminalStatus::TerminalStatus(cable::Clock& clock, bool simulatedTime)
    : TerminalStatus(stderr, IsTerminal(stderr), clock, simulatedTime) {}

TerminalStatus::TerminalStatus(std::FILE* out, bool terminal, cable::Clock& clock, bool simulatedTime)
    : out_(out), terminal_(terminal), clock_(clock), simulated_(simulatedTime) {
  interrupted = 0;
  std::signal(SIGINT, OnInterrupt);
}

TerminalStatus::~TerminalStatus() {
  EndBarLine();
  std::signal(SIGINT, SIG_DFL);
}

void TerminalStatus::ShowWaiting() {
  if (waitingShown_) return;
  waitingShown_ = true;
  std::fprintf(out_, "Connecting. If the console is off, switch it on while holding START and SELECT.\n");
  std::fflush(out_);
}

void TerminalStatus::ShowProgress() {
  if (streaming_) return;
  streaming_ = true;
  startMs_ = lastMs_ = lastLineMs_ = clock_.NowMs();
  recent_.clear();
}

void TerminalStatus::StreamProgress(std::uint64_t bytesSent, std::uint64_t bytesTotal) {
  lastMs_ = clock_.NowMs();
  // The rate over the last few seconds, else since the start.
  constexpr std::uint64_t kRecentMs = 4000;
  recent_.emplace_back(lastMs_, bytesSent);
  while (recent_.size() > 2 && lastMs_ - recent_[1].first >= kRecentMs) recent_.pop_front();
  // All the work still to do: the rest of the stream and what follows it.
  const std::uint64_t remaining = bytesTotal - std::min(bytesSent, bytesTotal) + workAfterStream_;
  const bool done = bytesSent >= bytesTotal && remaining == 0;
  std::uint64_t fromMs = startMs_;
  std::uint64_t fromBytes = 0;
  // Done, the rate of the whole transfer.
  if (!done && recent_.size() >= 2 && lastMs_ - recent_.front().first >= kRecentMs) {
    fromMs = recent_.front().first;
    fromBytes = recent_.front().second;
  }
  const std::uint64_t elapsed = lastMs_ - fromMs;
  const double rate = elapsed > 0 && bytesSent > fromBytes
                          ? static_cast<double>(bytesSent - fromBytes) * 1000.0 / static_cast<double>(elapsed)
                          : 0.0;
  std::string left = done        ? "finishing"
                     : rate <= 0 ? "-:-- left"
                                 : Duration(static_cast<std::uint64_t>(static_cast<double>(remaining) * 1000.0 / rate)) +
                                       " left";
  // No time has passed yet: no rate rather than "0 bytes/s".
  std::string rateText = rate > 0 ? RateText(rate) : "rate not known yet";
  if (simulated_ && rate > 0) rateText += " simulated";
  if (terminal_) {
    DrawBar(bytesSent, bytesTotal + workAfterStream_, rateText, left);
  } else if (done ? !finalLineShown_ : !firstLineShown_ || lastMs_ - lastLineMs_ >= kLineIntervalMs) {
    // The first piece says the transfer has begun, the last that it is done.
    firstLineShown_ = true;
    finalLineShown_ = done;
    lastLineMs_ = lastMs_;
    std::fprintf(out_, "%s %llu of %llu bytes (%d%%), %s, %s\n", verb_.c_str(),
                 static_cast<unsigned long long>(bytesSent), static_cast<unsigned long long>(bytesTotal), percent_,
                 rateText.c_str(), left.c_str());
  }
  std::fflush(out_);
}

void TerminalStatus::DrawBar(std::uint64_t done, std::uint64_t total, const std::string& rate,
                             const std::string& left) {
  // The session's percentage, held below 100 while work remains after it.
  const int percent = done < total ? std::min(percent_, 99) : percent_;
  char number[8];
  std::snprintf(number, sizeof number, "%3d%%", percent);
  const std::string after = std::string(" ") + number + "  " + rate + "  " + left;
  // One column short of the width: a full line would wrap on some terminals.
  const int columns = TerminalColumns(out_) - 1;
  constexpr int kNarrowestBar = 10;
  std::string line;
  const int barWidth = columns - static_cast<int>(after.size()) - 2;
  if (barWidth >= kNarrowestBar) {
    const int filled = barWidth * std::clamp(percent, 0, 100) / 100;
    line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(barWidth - filled), '-') + "]" + after;
  } else {
    line = after.substr(1, static_cast<std::size_t>(std::max(columns, 1)));
  }
  // Spaces over what a longer line before (or a wider terminal) left behind.
  line.resize(static_cast<std::size_t>(std::max(columns, static_cast<int>(line.size()))), ' ');
  std::fprintf(out_, "\r%s", line.c_str());
  barDrawn_ = true;
}

void TerminalStatus::EndBarLine() {
  if (!barDrawn_) return;
  std::fputc('\n', out_);
  std::fflush(out_);
  barDrawn_ = false;
}

void TerminalStatus::RemoveProgress() { EndBarLine(); }

void TerminalStatus::ShowMessage(const BuildMessage& message) {
  EndBarLine();
  std::fflush(stdout);
  // The session speaks in the window's sentences; here in the command line's voice.
  std::fprintf(stderr, "zorbly: %s\n", console::AsClauses(message.text).c_str());
  std::fflush(stderr);
}

bool TerminalStatus::CancelRequested() { return interrupted != 0; }

bool InterruptRequested() { return interrupted != 0; }

namespace {
bool cancelInTransfers = false;
}  // namespace

void AllowCancelInTransfers(bool allowed) { cancelInTransfers = allowed; }

bool TransferCancelRequested() { return cancelInTransfers && interrupted != 0; }

}  // namespace zorbly::cli
