#include "cli/terminal_status.h"

#include <csignal>

#ifdef _WIN32
#include <io.h>
#else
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

TerminalStatus::TerminalStatus(std::FILE* out, bool terminal, cable::Clock& clock)
    : out_(out), terminal_(terminal), clock_(clock) {
  interrupted = 0;
  std::signal(SIGINT, OnInterrupt);
}

TerminalStatus::~TerminalStatus() { std::signal(SIGINT, SIG_DFL); }

void TerminalStatus::ShowWaiting() {
  if (waitingShown_) return;
  waitingShown_ = true;
  std::fprintf(out_, "Connecting. If the console is off, switch it on while holding START and SELECT.\n");
  std::fflush(out_);
}

void TerminalStatus::ShowProgress() {
  if (streaming_) return;
  streaming_ = true;
  startMs_ = lastMs_ = clock_.NowMs();
}

void TerminalStatus::StreamProgress(std::uint64_t bytesSent, std::uint64_t bytesTotal) {
  lastMs_ = clock_.NowMs();
  std::uint64_t elapsed = lastMs_ - startMs_;
  double rate = elapsed > 0 ? static_cast<double>(bytesSent) * 1000.0 / static_cast<double>(elapsed) : 0.0;
  std::string left = rate > 0 ? Duration(static_cast<std::uint64_t>(
                                    static_cast<double>(bytesTotal - bytesSent) * 1000.0 / rate))
                              : "-:--";
  if (terminal_) {
    constexpr int kWidth = 30;
    int filled = bytesTotal ? static_cast<int>(bytesSent * kWidth / bytesTotal) : kWidth;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kWidth, '-');
    // No time has passed yet: no rate rather than "0.0".
    char rateText[16] = "     --";
    if (rate > 0) std::snprintf(rateText, sizeof rateText, "%7.1f", rate / 1024.0);
    std::fprintf(out_, "\r[%s] %3d%%  %s KB/s  %s left ", bar.c_str(), percent_, rateText, left.c_str());
    barDrawn_ = true;
  } else if (percent_ / 10 != lastLinePercent_ / 10 || bytesSent == bytesTotal) {
    char rateText[32] = "rate not known yet";
    if (rate >= 1024.0) {
      std::snprintf(rateText, sizeof rateText, "%.1f KB/s", rate / 1024.0);
    } else if (rate > 0) {
      std::snprintf(rateText, sizeof rateText, "%.0f bytes/s", rate);
    }
    std::fprintf(out_, "%s %llu of %llu bytes (%d%%), %s, %s left\n", verb_.c_str(),
                 static_cast<unsigned long long>(bytesSent), static_cast<unsigned long long>(bytesTotal), percent_,
                 rateText, left.c_str());
    lastLinePercent_ = percent_;
  }
  std::fflush(out_);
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
  std::fprintf(stderr, "zorbly: %s\n", message.text.c_str());
  std::fflush(stderr);
}

bool TerminalStatus::CancelRequested() { return interrupted != 0; }

bool InterruptRequested() { return interrupted != 0; }

}  // namespace zorbly::cli
