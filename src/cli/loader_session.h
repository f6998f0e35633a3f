#pragma once
// One console command (save, cart) through the console-tools service over
// the chosen cable: the files are judged before the cable is touched, the
// progress and the instructions go to stderr with Ctrl+C to cancel, and the
// report is printed in one voice: what was found and the result on stdout,
// a failure or a cancel after "zorbly: " on stderr.

#include <functional>
#include <vector>

#include "cli/download_options.h"
#include "cli/file_clash.h"
#include "core/app/console_tool_service.h"
#include "core/console/tool_report.h"
#include "core/io/file_system.h"

namespace zorbly::cli {

struct ToolRun {
  app::ConsoleToolService& service;
  FileSystem& fs;
  bool simulatedTime = false;  // the virtual console's clock: times are simulated
};

// `written` and `read` are the command's own files; the cable options' files
// are added. Returns 0 when the tool succeeded, 130 when it was cancelled,
// 1 otherwise (files that clash, no cable, a trace that can't be kept).
// A report with an empty text prints nothing for a success.
int RunConsoleTool(const DownloadOptions& options, std::vector<NamedFile> written, const std::vector<NamedFile>& read,
                   const std::function<console::ToolReport(ToolRun&)>& work);

// "zorbly: can't write PATH: REASON; the console was not touched" unless a
// file can be made at `path` now (nothing is left there by the test).
bool CanWriteBeforeTheCable(FileSystem& fs, const std::string& path, const std::string& what = "write");

}  // namespace zorbly::cli
