#include "cli/console_commands.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <span>

#include "cli/cable_backend.h"
#include "cli/disk_file_system.h"
#include "cli/download_options.h"
#include "cli/terminal_status.h"
#include "core/cable/download_session.h"
#include "cli/traced_cable.h"
#include "core/console/cartridge_map.h"
#include "core/console/loader_calls.h"
#include "core/console/save_transfer.h"
#ifdef ZORBLY_HAVE_PNG
#include "tools/png/png_file.h"
#endif

#ifdef ZORBLY_HAVE_CONSOLE_LOADER
#include "console_loader.h"
#endif

namespace zorbly::cli {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int Usage(const std::string& error) {
  std::fflush(stdout);
  std::fprintf(stderr, "zorbly: %s\n", error.c_str());
  std::fprintf(stderr,
               "usage: zorbly save backup|restore|verify FILE [cable options]\n"
               "       zorbly save erase [--no-backup] [cable options]\n"
               "       zorbly cart info [--png FILE] [cable options]\n"
               "       zorbly cart dump FILE [--from ADDRESS] [--size BYTES] [--force] [cable options]\n"
               "       zorbly cart verify IMAGE [cable options]\n"
               "(cable options as for zorbly download; see zorbly --help)\n");
  return kExitUsage;
}

// Words that are not cable options, in order; cable options go to `options`.
std::optional<std::vector<std::string>> SplitOptions(const std::vector<std::string>& args, DownloadOptions& options,
                                                     std::string& pngPath, bool takesPng, std::string& error) {
  std::vector<std::string> words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (ParseDownloadOption(args, i, options, error)) {
      if (!error.empty()) return std::nullopt;
      continue;
    }
    if (args[i] == "--png" && takesPng) {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = "--png needs a value";
        return std::nullopt;
      }
      pngPath = args[++i];
      continue;
    }
    if (args[i].size() > 1 && args[i][0] == '-') {
      error = "unknown option '" + args[i] + "'";
      return std::nullopt;
    }
    words.push_back(args[i]);
  }
  if (!options.screenshot.empty()) {
    error = "--screenshot belongs to download";
    return std::nullopt;
  }
  return words;
}

// A running loader behind the chosen cable; calls `work` with it, then lets
// the backend finish (the virtual console keeps its cartridge file).
template <typename Work>
int WithLoader(const DownloadOptions& options, Work work) {
#ifdef ZORBLY_HAVE_CONSOLE_LOADER
  std::span<const std::uint8_t> loader(ConsoleLoader, ConsoleLoaderSize);
#else
  std::fprintf(stderr, "zorbly: this build carries no console loader, so it cannot reach the console\n");
  return kExitFailed;
  std::span<const std::uint8_t> loader;
#endif
  DiskFileSystem fs;
  std::string error;
  std::unique_ptr<CableBackend> backend = CreateCableBackend(options, error);
  if (!backend) {
    std::fprintf(stderr, "zorbly: %s\n", error.c_str());
    return kExitFailed;
  }
  TracedCable link;
  if (!link.Open(*backend, fs, options.trace)) return kExitFailed;
  cable::CableChannels& channels = link.channels();
  cable::Clock& clock = link.clock();

  int status = kExitFailed;
  {
    TerminalStatus terminal(stdout, IsTerminal(stdout), clock);
    cable::DownloadSession session(channels, clock, fs, terminal, loader);
    cable::DownloadReport report = session.StartLoader();
    if (report.ok()) {
      console::LoaderCalls calls(session.protocol());
      status = work(calls, fs, *report.cartridge);
    }
  }
  if (!link.CommitTrace()) status = kExitFailed;
  if (!backend->Finish(error)) {
    std::fprintf(stderr, "zorbly: %s\n", error.c_str());
    return kExitFailed;
  }
  return status;
}

// The backup memory as the loader sees it now.
std::optional<console::SaveMemory> DetectSave(console::LoaderCalls& calls, const cable::CartridgeFacts& facts) {
  console::SaveMemory memory;
  std::uint32_t type = facts.saveType.value_or(0);
  if (!facts.saveType && calls.LoaderInfo(type) != cable::CableStatus::kOk) return std::nullopt;
  memory.type = type;
  if (calls.MapperInfo(memory.mapperPresent) != cable::CableStatus::kOk) return std::nullopt;
  return memory;
}

}  // namespace

int RunSaveCommand(const std::vector<std::string>& args) {
  DownloadOptions options;
  std::string png, error;
  std::optional<std::vector<std::string>> words = SplitOptions(args, options, png, false, error);
  if (!words) return Usage(error);
  if (words->size() != 2) return Usage("save needs an action (backup, restore or verify) and a FILE, or erase");
  const std::string action = (*words)[0];
  const std::string path = (*words)[1];
  if (action != "backup" && action != "restore" && action != "verify") {
    return Usage("unknown save action '" + action + "'");
  }
  return WithLoader(options, [&](console::LoaderCalls& calls, FileSystem& fs, const cable::CartridgeFacts& facts) {
    std::optional<console::SaveMemory> memory = DetectSave(calls, facts);
    if (!memory) {
      std::fprintf(stderr, "zorbly: the cable stopped answering while asking for the backup memory\n");
      return kExitFailed;
    }
    std::printf("backup memory: %s (type %u)\n", console::SaveTypeName(memory->type), memory->type);
    console::SaveOutcome outcome =
        action == "backup"    ? console::BackupSaveToFile(calls, fs, *memory, path)
        : action == "restore" ? console::RestoreSaveFromFile(calls, fs, *memory, path)
                              : console::VerifySaveAgainstFile(calls, fs, *memory, path);
    std::fflush(stdout);
    std::fprintf(outcome.ok ? stdout : stderr, "%s%s\n", outcome.ok ? "" : "zorbly: ", outcome.message.c_str());
    return outcome.ok ? kExitOk : kExitFailed;
  });
}

int RunCartCommand(const std::vector<std::string>& args) {
  DownloadOptions options;
  std::string png, error;
  std::optional<std::vector<std::string>> words = SplitOptions(args, options, png, true, error);
  if (!words) return Usage(error);
  if (words->size() != 1 || (*words)[0] != "info") return Usage("cart takes an action: info, dump FILE or verify IMAGE");
  return WithLoader(options, [&](console::LoaderCalls& calls, FileSystem&, const cable::CartridgeFacts& facts) {
    console::CartridgeMap map;
    map.cart = {facts.cartKind, facts.capacity, facts.blockSize};
    std::optional<console::SaveMemory> memory = DetectSave(calls, facts);
    if (!memory || console::ScanCartridge(calls, map) != cable::CableStatus::kOk) {
      std::fprintf(stderr, "zorbly: the cable stopped answering while reading the cartridge\n");
      return kExitFailed;
    }
    map.saveType = memory->type;
    std::fputs(console::FormatCartridgeMap(map).c_str(), stdout);
    if (!png.empty()) {
#ifdef ZORBLY_HAVE_PNG
      console::MapPicture picture = console::DrawCartridgeMap(map);
      if (!png::WritePngFile(png, picture.width, picture.height, picture.rgb)) {
        std::fprintf(stderr, "zorbly: can't write %s\n", png.c_str());
        return kExitFailed;
      }
      std::printf("picture: %s\n", png.c_str());
#else
      std::fprintf(stderr, "zorbly: this build cannot write PNG pictures\n");
      return kExitFailed;
#endif
    }
    return kExitOk;
  });
}

}  // namespace zorbly::cli
