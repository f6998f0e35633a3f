#include "cli/loader_session.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "cli/cable_backend.h"
#include "cli/disk_file_system.h"
#include "cli/terminal_status.h"
#include "cli/traced_cable.h"

#ifdef ZORBLY_HAVE_CONSOLE_LOADER
#include "console_loader.h"
#endif

namespace zorbly::cli {

int WithLoader(const DownloadOptions& options, std::vector<NamedFile> written, const std::vector<NamedFile>& read,
               const std::function<int(LoaderContext&)>& work) {
  constexpr int kExitFailed = 1;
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

  int status = kExitFailed;
  {
    TerminalStatus terminal(link.clock(), backend->simulatedTime());
    cable::DownloadSession session(link.channels(), link.clock(), fs, terminal, loader);
    cable::DownloadReport report = session.StartLoader();
    if (report.ok()) {
      console::LoaderCalls calls(session.protocol());
      LoaderContext context{calls, fs, *report.cartridge, terminal, link.clock()};
      status = work(context);
    } else {
      status = FailedSessionStatus(report);
    }
  }
  if (!link.CommitTrace()) status = kExitFailed;
  if (!backend->Finish(error)) {
    std::fflush(stdout);
    std::fprintf(stderr, "zorbly: %s\n", error.c_str());
    return kExitFailed;
  }
  return status;
#endif
}

std::optional<console::SaveMemory> DetectSave(console::LoaderCalls& calls, const cable::CartridgeFacts& facts) {
  console::SaveMemory memory;
  std::uint32_t type = facts.saveType.value_or(0);
  if (!facts.saveType && calls.LoaderInfo(type) != cable::CableStatus::kOk) return std::nullopt;
  memory.type = type;
  if (calls.MapperInfo(memory.mapperPresent) != cable::CableStatus::kOk) return std::nullopt;
  return memory;
}

}  // namespace zorbly::cli
