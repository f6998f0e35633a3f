#pragma once
// A running loader behind the chosen cable, for the commands that ask the
// console something (save, cart). No cable is touched while a file the
// command writes is one it reads.

#include <functional>
#include <optional>
#include <vector>

#include "cli/download_options.h"
#include "cli/file_clash.h"
#include "cli/terminal_status.h"
#include "core/cable/clock.h"
#include "core/cable/download_session.h"
#include "core/cable/download_status.h"
#include "core/console/loader_calls.h"
#include "core/console/save_transfer.h"
#include "core/io/file_system.h"

namespace zorbly::cli {

struct LoaderContext {
  console::LoaderCalls& calls;
  FileSystem& fs;
  const cable::CartridgeFacts& facts;
  TerminalStatus& status;  // progress of long transfers, Ctrl+C
  cable::Clock& clock;            // the link's time, for rates
};

// `written` and `read` are the command's own files; the cable options' files
// are added. Returns `work`'s exit status, or 1 when the files clash, the
// loader can't be started (the terminal has said why), the trace can't be
// kept or the backend can't finish (the virtual console keeps its cartridge
// file then).
int WithLoader(const DownloadOptions& options, std::vector<NamedFile> written, const std::vector<NamedFile>& read,
               const std::function<int(LoaderContext&)>& work);

// The backup memory as the loader sees it now; nothing when the cable stops
// answering.
std::optional<console::SaveMemory> DetectSave(console::LoaderCalls& calls, const cable::CartridgeFacts& facts);

}  // namespace zorbly::cli
