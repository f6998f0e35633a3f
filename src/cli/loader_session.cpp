#include "cli/loader_session.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "cli/cable_backend.h"
#include "cli/disk_file_system.h"
#include "cli/exit_status.h"
#include "cli/journal_folder.h"
#include "cli/terminal_status.h"
#include "cli/traced_cable.h"

#ifdef ZORBLY_HAVE_CONSOLE_LOADER
#include "console_loader.h"
#endif

namespace zorbly::cli {
namespace {

// The tool's phases on the terminal: a line saying what it does now, then
// one bar (or a line every few seconds) for all of its work.
class TerminalToolStatus : public console::ToolStatus {
 public:
  explicit TerminalToolStatus(TerminalStatus& terminal) : terminal_(terminal) { terminal_.SetVerb("done"); }

  void ShowWaiting() override { terminal_.ShowWaiting(); }
  void RemoveWaiting() override {}
  void BeginPhase(console::ToolPhase, const std::string& text, bool cancellable) override {
    terminal_.RemoveProgress();
    std::fprintf(stderr, "%s%s\n", text.c_str(), cancellable ? "" : " (this can't be cancelled)");
    std::fflush(stderr);
    terminal_.ShowProgress();
  }
  void Progress(std::uint64_t done, std::uint64_t total) override {
    terminal_.SetProgressPosition(total ? static_cast<int>(done * 100 / total) : 100, "");
    terminal_.StreamProgress(done, total);
  }
  void EndWork() override { terminal_.RemoveProgress(); }
  bool CancelRequested() override { return terminal_.CancelRequested(); }

 private:
  TerminalStatus& terminal_;
};

int Print(const console::ToolReport& report) {
  for (const std::string& fact : report.facts) std::printf("%s\n", fact.c_str());
  std::fflush(stdout);
  if (report.ok()) {
    // In the download's voice: "wrote ...", "saved ...".
    if (!report.text.empty()) std::printf("%s\n", report.text.c_str());
    return kExitOk;
  }
  std::fprintf(stderr, "zorbly: %s\n", report.text.c_str());
  if (report.cancelled()) return kExitCancelled;
  return ExitStatusOfLink(report.linkStatus);
}

}  // namespace

bool CanWriteBeforeTheCable(FileSystem& fs, const std::string& path, const std::string& what) {
  // Opened and dropped unwritten: nothing changes, but a folder, a
  // read-only file or a missing folder shows now.
  if (fs.CreateReplacing(path)) return true;
  std::fflush(stdout);
  std::fprintf(stderr, "zorbly: can't %s %s: %s; the console was not touched\n", what.c_str(), path.c_str(),
               std::string(FileErrorText(fs.LastError())).c_str());
  return false;
}

int RunConsoleTool(const DownloadOptions& options, std::vector<NamedFile> written, const std::vector<NamedFile>& read,
                   const std::function<console::ToolReport(ToolRun&)>& work) {
#ifdef ZORBLY_HAVE_CONSOLE_LOADER
  const std::span<const std::uint8_t> loader(ConsoleLoader, ConsoleLoaderSize);
#else
  (void)options, (void)written, (void)read, (void)work;
  std::fflush(stdout);
  std::fprintf(stderr, "zorbly: this build carries no console loader, so it cannot reach the console\n");
  return kExitFailed;
#endif
#ifdef ZORBLY_HAVE_CONSOLE_LOADER
  DiskFileSystem fs;
  for (NamedFile& file : WrittenByCableOptions(options)) written.push_back(std::move(file));
  if (std::optional<std::string> problem = CheckWrittenFiles(fs, written, read)) {
    std::fprintf(stderr, "zorbly: %s; the console was not touched\n", problem->c_str());
    return kExitFailed;
  }
  std::string error;
  std::unique_ptr<CableBackend> backend = CreateCableBackend(options, error);
  if (!backend) {
    std::fprintf(stderr, "zorbly: %s\n", error.c_str());
    return kExitFailed;
  }
  TracedCable link;
  if (!link.Open(*backend, fs, options.trace)) return kExitFailed;
  if (const int connected = ConnectCable(*backend); connected != 0) return connected;

  console::ToolReport report;
  {
    TerminalStatus terminal(link.clock(), backend->simulatedTime());
    TerminalToolStatus status(terminal);
    JournalFolder journals;
    app::ConsoleToolService service(link.channels(), link.clock(), fs, loader, status,
                                    {.virtualConsole = backend->simulatedTime(), .journals = &journals});
    ToolRun run{service, fs, backend->simulatedTime()};
    report = work(run);
  }
  int status = Print(report);
  if (!link.CommitTrace() && status == kExitOk) status = kExitFailed;
  if (!backend->Finish(error)) {
    std::fflush(stdout);
    std::fprintf(stderr, "zorbly: %s\n", error.c_str());
    return status == kExitOk ? kExitFailed : status;
  }
  return status;
#endif
}

}  // namespace zorbly::cli
