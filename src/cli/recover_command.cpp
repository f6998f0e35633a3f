#include "cli/recover_command.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <span>

#include "cli/cable_backend.h"
#include "cli/disk_file_system.h"
#include "cli/download_options.h"
#include "cli/exit_status.h"
#include "cli/file_clash.h"
#include "cli/journal_folder.h"
#include "cli/terminal_status.h"
#include "cli/traced_cable.h"
#include "core/cable/byte_count.h"
#include "core/cable/download_session.h"

#ifdef ZORBLY_HAVE_CONSOLE_LOADER
#include "console_loader.h"
#endif

namespace zorbly::cli {
namespace {

int Usage(const std::string& error) {
  std::fflush(stdout);
  std::fprintf(stderr, "zorbly: %s (see zorbly --help)\n", error.c_str());
  return kExitUsage;
}

int Failed(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "zorbly: %s\n", message.c_str());
  return kExitFailed;
}

}  // namespace

std::optional<int> RunRecoverCommand(const std::vector<std::string>& args) {
  if (args.size() < 2 || args[0] != "cart" || args[1] != "recover") return std::nullopt;
  DownloadOptions options;
  for (std::size_t i = 2; i < args.size(); ++i) {
    std::string error;
    if (ParseDownloadOption(args, i, options, error)) {
      if (!error.empty()) return Usage(error);
      continue;
    }
    if (args[i].size() > 1 && args[i][0] == '-') return Usage("unknown option '" + args[i] + "' for cart recover");
    return Usage("cart recover takes no IMAGE: the recovery journal names it");
  }
  if (!options.screenshot.empty() || options.changedOnly || options.truncate || options.overwriteNext ||
      options.replaceCartridge) {
    return Usage("--screenshot, --changed-only, --truncate, --overwrite-next and --replace-cartridge belong to download");
  }
  if (options.cart == "list") return Usage("--cart list belongs to download");

#ifndef ZORBLY_HAVE_CONSOLE_LOADER
  return Failed("this build carries no console loader, so it cannot reach the console");
#else
  const std::span<const std::uint8_t> loader(ConsoleLoader, ConsoleLoaderSize);
  DiskFileSystem fs;
  if (std::optional<std::string> problem = CheckWrittenFiles(fs, WrittenByCableOptions(options), {})) {
    return Failed(*problem + "; the console was not touched");
  }
  std::string error;
  std::unique_ptr<CableBackend> backend = CreateCableBackend(options, error);
  if (!backend) return Failed(error);
  TracedCable link;
  if (!link.Open(*backend, fs, options.trace)) return kExitFailed;
  if (const int connected = ConnectCable(*backend); connected != kExitOk) return connected;

  cable::DownloadReport report;
  {
    TerminalStatus status(link.clock(), backend->simulatedTime());
    JournalFolder journals;
    cable::DownloadSession session(link.channels(), link.clock(), fs, status, loader);
    session.SetStateFolder(&journals);
    AllowCancelInTransfers(true);
    report = session.RecoverCartridge(options.verify);
    AllowCancelInTransfers(false);
  }
  int exitStatus = report.ok() ? kExitOk : FailedSessionStatus(report);
  if (!link.CommitTrace()) exitStatus = kExitFailed;
  for (const std::string& note : report.notes) std::printf("%s\n", note.c_str());
  if (report.ok()) {
    std::printf("finished the interrupted write: wrote %s at 0x%08" PRIX32 ", the image at 0x%08" PRIX32
                " with the %s kept in front of it and behind it\n",
                cable::ByteCount(report.bytesWritten).c_str(), report.writeAddress, report.imageAddress,
                cable::ByteCount(std::uint64_t{report.prefixBytes} + report.tailBytes).c_str());
    std::printf("the console restarts from the cartridge\n");
  }
  if (!backend->Finish(error)) return Failed(error);
  return exitStatus;
#endif
}

}  // namespace zorbly::cli
