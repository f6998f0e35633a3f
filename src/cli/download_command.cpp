#include "cli/download_command.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <system_error>

#include "cli/cable_backend.h"
#include "cli/exit_status.h"
#include "cli/terminal_status.h"
#include "core/cable/download_session.h"
#include "cli/traced_cable.h"
#include "cli/disk_file_system.h"
#include "cli/journal_folder.h"
#include "core/cable/byte_count.h"
#include "core/console/save_types.h"
#include "cli/truncated_image.h"
#include "remote_protocol.h"

#ifdef ZORBLY_HAVE_CONSOLE_LOADER
#include "console_loader.h"
#endif

namespace zorbly::cli {
namespace {

void PrintOutcome(const cable::DownloadReport& report, std::uint64_t streamMs, bool simulated) {
  const cable::CartridgeFacts& cart = *report.cartridge;
  std::printf("loader: %s", report.loaderUploaded ? "uploaded" : "already running");
  if (cart.saveType) std::printf("; backup memory: %s (type %" PRIu32 ")", console::SaveTypeName(*cart.saveType), *cart.saveType);
  std::printf("\n");
  if (report.toFlash) {
    std::printf("cartridge: flash, kind %" PRIu32 ", %" PRIu32 " bytes, erase blocks of %" PRIu32 " bytes\n",
                cart.cartKind, cart.capacity, cart.blockSize);
  } else {
    std::printf("cartridge: %s (kind %" PRIu32 "); the image goes to work RAM\n",
                cart.cartKind == protocol::kCartRom ? "read-only" : "none recognised", cart.cartKind);
  }
  const std::uint64_t moved = report.toFlash ? report.bytesWritten : report.sendBytes;
  if (report.toFlash && moved == 0) {
    std::printf("wrote nothing: the cartridge already held the image at 0x%08" PRIX32,
                report.writeAddress + report.prefixBytes);
  } else if (report.toFlash) {
    if (report.finishedInterruptedWrite) std::printf("finished the interrupted write: ");
    std::printf("wrote %s at 0x%08" PRIX32, cable::ByteCount(moved).c_str(), report.writeAddress);
    if (report.earlierCopyFound) {
      std::printf(" over the earlier copy");
      if (report.prefixBytes || report.tailBytes) {
        std::printf(" (kept %s in front of it and %s behind it in its erase blocks)",
                    cable::ByteCount(report.prefixBytes).c_str(), cable::ByteCount(report.tailBytes).c_str());
      }
    }
  } else {
    std::printf("sent %s to work RAM", cable::ByteCount(moved).c_str());
  }
  if (streamMs > 0 && moved > 0) std::printf(" in %s", TimingText(moved, streamMs, simulated).c_str());
  std::printf("\n%s\n", report.toFlash ? "the console restarts from the cartridge"
                                       : "the console starts the image from work RAM");
}

// The image's full path, for a recovery journal read from another folder.
std::string FullPath(const std::string& path) {
  std::error_code error;
  // UTF-8 both ways, whatever the system's code page.
  const std::filesystem::path full =
      std::filesystem::absolute(std::filesystem::path(std::u8string(path.begin(), path.end())), error);
  if (error) return path;
  const std::u8string text = full.u8string();
  return std::string(text.begin(), text.end());
}

// The command line's answers to the download's questions: its options, and
// finishing an interrupted write of the same image, which only restores.
cable::AskQuestion OptionAnswers(const DownloadOptions& options, std::optional<cable::DownloadQuestion>& declined) {
  return [&options, &declined](cable::DownloadQuestion question, const std::string&) {
    switch (question) {
      case cable::DownloadQuestion::kFinishInterruptedWrite:
        std::fflush(stdout);
        std::fprintf(stderr, "Finishing the interrupted write of this image from its recovery journal.\n");
        return true;
      case cable::DownloadQuestion::kOverwriteNextImage:
        if (options.overwriteNext) return true;
        break;
      case cable::DownloadQuestion::kReplaceCartridge:
        if (options.replaceCartridge) return true;
        break;
      case cable::DownloadQuestion::kFinishOtherWriteFirst: break;
    }
    declined = question;
    return false;
  };
}

// What the user can do about a refusal or an interrupted write.
void PrintHints(const cable::DownloadReport& report, const std::optional<cable::DownloadQuestion>& declined) {
  std::fflush(stdout);
  if (report.result == cable::DownloadResult::kImageTooLarge)
    std::fprintf(stderr, "zorbly: --truncate sends the part of the image that fits\n");
  if (declined == cable::DownloadQuestion::kOverwriteNextImage)
    std::fprintf(stderr, "zorbly: --overwrite-next writes the image over them\n");
  if (declined == cable::DownloadQuestion::kReplaceCartridge)
    std::fprintf(stderr, "zorbly: --replace-cartridge writes the image from the cartridge's start\n");
  if (declined == cable::DownloadQuestion::kFinishOtherWriteFirst)
    std::fprintf(stderr, "zorbly: 'zorbly cart recover' finishes that write first\n");
  if (!report.journalPath.empty())
    std::fprintf(stderr, "zorbly: 'zorbly cart recover' also finishes the write, without the image\n");
}

}  // namespace

int ListCartridges() {
  std::vector<std::string> lines = VirtualCartridgeList();
  if (lines.empty()) {
    std::fprintf(stderr, "zorbly: this build has no virtual console, so no cartridge catalogue\n");
    return kExitFailed;
  }
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  return kExitOk;
}

int RunDownload(const std::string& imagePath, const DownloadOptions& options) {
  if (options.cart == "list") return ListCartridges();
#ifdef ZORBLY_HAVE_CONSOLE_LOADER
  std::span<const std::uint8_t> loader(ConsoleLoader, ConsoleLoaderSize);
#else
  std::span<const std::uint8_t> loader;
  std::fprintf(stderr, "zorbly: this build carries no console loader, so it cannot download\n");
  return kExitFailed;
#endif

  std::string error;
  std::unique_ptr<CableBackend> backend = CreateCableBackend(options, error);
  if (!backend) {
    std::fprintf(stderr, "zorbly: %s\n", error.c_str());
    return kExitFailed;
  }
  DiskFileSystem fs;
  // A FIFO or device would block the open below.
  if (fs.Exists(imagePath) && !fs.IsRegularFile(imagePath)) {
    std::fprintf(stderr, "zorbly: can't read the image %s: not a regular file; nothing was sent\n", imagePath.c_str());
    return kExitFailed;
  }
  if (!fs.OpenRead(imagePath)) {
    std::fprintf(stderr, "zorbly: can't read the image %s: %s; nothing was sent\n", imagePath.c_str(),
                 std::string(FileErrorText(fs.LastError())).c_str());
    return kExitFailed;
  }

  TracedCable link;
  if (!link.Open(*backend, fs, options.trace)) return kExitFailed;
  if (const int connected = ConnectCable(*backend); connected != kExitOk) return connected;
  cable::CableChannels& channels = link.channels();
  cable::Clock& clock = link.clock();

  std::optional<cable::DownloadQuestion> declined;
  const cable::DownloadRequest request{
      .imagePath = imagePath,
      .verify = options.verify,
      .changedOnly = options.changedOnly,
      .oversize = options.truncate ? cable::OversizeImage::kTruncate : cable::OversizeImage::kRefuse,
      .ask = OptionAnswers(options, declined),
      .imageFullPath = FullPath(imagePath)};
  cable::DownloadReport report;
  std::uint64_t streamMs = 0;
  {
    TerminalStatus status(clock, backend->simulatedTime());
    JournalFolder journals;
    cable::DownloadSession session(channels, clock, fs, status, loader);
    session.SetStateFolder(&journals);
    AllowCancelInTransfers(true);
    report = session.DownloadImage(request);
    AllowCancelInTransfers(false);
    streamMs = status.streamMs();
  }

  int exitStatus = report.ok() ? kExitOk : FailedSessionStatus(report);
  // The trace is kept whatever happened: a failed download is when it helps.
  if (!link.CommitTrace()) exitStatus = kExitFailed;
  if (!report.ok()) {
    for (const std::string& note : report.notes) std::printf("%s\n", note.c_str());
    PrintHints(report, declined);
    return exitStatus;  // the session has printed why
  }

  PrintOutcome(report, streamMs, backend->simulatedTime());
  if (report.truncated) PrintTruncation(fs, imagePath, report);
  for (const std::string& note : report.notes) std::printf("%s\n", note.c_str());
  if (!backend->Finish(error)) {
    std::fprintf(stderr, "zorbly: %s\n", error.c_str());
    return kExitFailed;
  }
  if (!options.bannerScreenshot.empty()) std::printf("banner screenshot: %s\n", options.bannerScreenshot.c_str());
  if (!options.screenshot.empty()) std::printf("screenshot: %s\n", options.screenshot.c_str());
  return exitStatus;
}

}  // namespace zorbly::cli
