#include "cli/console_commands.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <span>

#include "cli/cable_backend.h"
#include "cli/disk_file_system.h"
#include "cli/download_options.h"
#include "cli/file_clash.h"
#include "cli/option_value.h"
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
               "usage: zorbly save backup [--force] FILE | restore FILE | verify FILE [cable options]\n"
               "       zorbly save erase [--no-backup] [cable options]\n"
               "       zorbly cart info [--png FILE] [cable options]\n"
               "       zorbly cart dump FILE [--from ADDRESS] [--size BYTES] [--force] [cable options]\n"
               "       zorbly cart verify IMAGE [cable options]\n"
               "(cable options as for zorbly download; see zorbly --help)\n");
  return kExitUsage;
}

// Options of one command beyond the cable's; null where it has none.
struct OwnOptions {
  std::string* png = nullptr;
  bool* force = nullptr;
};

// Words that are not options, in order; cable options go to `options`.
std::optional<std::vector<std::string>> SplitOptions(const std::vector<std::string>& args, DownloadOptions& options,
                                                     OwnOptions own, std::string& error) {
  std::vector<std::string> words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (ParseDownloadOption(args, i, options, error)) {
      if (!error.empty()) return std::nullopt;
      continue;
    }
    const OptionWord option = SplitOption(args[i]);
    if (option.name == "--png" && own.png) {
      if (!TakeOptionValue(args, i, option, *own.png, error)) return std::nullopt;
      continue;
    }
    if (option.name == "--force" && own.force) {
      *own.force = true;
      if (!TakeSwitch(option, error)) return std::nullopt;
      continue;
    }
    if (args[i].size() > 1 && args[i][0] == '-') {
      error = "unknown option '" + option.name + "'";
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
// `file` is the command's own file, read or written.
template <typename Work>
int WithLoader(const DownloadOptions& options, const NamedFile& file, bool fileWritten, Work work) {
#ifdef ZORBLY_HAVE_CONSOLE_LOADER
  std::span<const std::uint8_t> loader(ConsoleLoader, ConsoleLoaderSize);
#else
  std::fprintf(stderr, "zorbly: this build carries no console loader, so it cannot reach the console\n");
  return kExitFailed;
  std::span<const std::uint8_t> loader;
#endif
  DiskFileSystem fs;
  std::vector<NamedFile> written = WrittenByCableOptions(options);
  std::vector<NamedFile> read;
  if (!file.path.empty()) (fileWritten ? written : read).push_back(file);
  if (std::optional<std::string> clash = FindFileClash(fs, written, read)) {
    std::fprintf(stderr, "zorbly: %s; the console was not touched\n", clash->c_str());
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
  std::string error;
  bool force = false;
  std::optional<std::vector<std::string>> words = SplitOptions(args, options, {.force = &force}, error);
  if (!words) return Usage(error);
  if (words->size() != 2) return Usage("save needs an action (backup, restore or verify) and a FILE, or erase");
  const std::string action = (*words)[0];
  const std::string path = (*words)[1];
  if (action != "backup" && action != "restore" && action != "verify") {
    return Usage("unknown save action '" + action + "'");
  }
  if (force && action != "backup") return Usage("--force belongs to save backup");

  // The file is judged before the cable is touched.
  DiskFileSystem disk;
  if (action == "backup") {
    if (disk.Exists(path) && !force) {
      std::fprintf(stderr,
                   "zorbly: %s exists; save backup does not replace it (give --force to replace it, or use save "
                   "restore to write it to the console)\n",
                   path.c_str());
      return kExitFailed;
    }
    // Opened and dropped unwritten: nothing changes, but a folder, a
    // read-only file or a missing folder shows now.
    if (!disk.CreateReplacing(path)) {
      std::fprintf(stderr, "zorbly: %s; the console was not touched\n",
                   WithReason("can't write " + path, disk.LastError()).c_str());
      return kExitFailed;
    }
  } else if (std::optional<std::string> problem = console::CheckBackupFile(disk, path)) {
    std::fprintf(stderr, "zorbly: %s The console was not touched.\n", problem->c_str());
    return kExitFailed;
  }
  const NamedFile file{action == "backup" ? "the backup file" : "the save file", path};
  return WithLoader(options, file, action == "backup",
                    [&](console::LoaderCalls& calls, FileSystem& fs, const cable::CartridgeFacts& facts) {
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
  std::optional<std::vector<std::string>> words = SplitOptions(args, options, {.png = &png}, error);
  if (!words) return Usage(error);
  if (words->size() != 1 || (*words)[0] != "info") return Usage("cart takes an action: info, dump FILE or verify IMAGE");
  return WithLoader(options, {"the --png picture", png}, true,
                    [&](console::LoaderCalls& calls, FileSystem& fs, const cable::CartridgeFacts& facts) {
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
      if (const FileError why = png::WritePngFile(fs, png, picture.width, picture.height, picture.rgb);
          why != FileError::kNone) {
        std::fprintf(stderr, "zorbly: %s\n", WithReason("can't write " + png, why).c_str());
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
