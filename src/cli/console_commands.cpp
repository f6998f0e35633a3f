#include "cli/console_commands.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <span>

#include "cli/cable_backend.h"
#include "cli/disk_file_system.h"
#include "cli/download_options.h"
#include "cli/exit_status.h"
#include "cli/file_clash.h"
#include "cli/loader_session.h"
#include "cli/option_value.h"
#include "cli/program_name.h"
#include "cli/terminal_status.h"
#include "core/cable/download_session.h"
#include "cli/traced_cable.h"
#include "core/console/cartridge_map.h"
#include "core/console/loader_calls.h"
#include "core/console/save_transfer.h"
#ifdef ZORBLY_HAVE_PNG
#include "tools/png/png_file.h"
#endif

namespace zorbly::cli {
namespace {

int Usage(const std::string& error) {
  std::fflush(stdout);
  std::fprintf(stderr, "zorbly: %s (see %s --help)\n", error.c_str(), kProgramName);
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
  if (const std::optional<std::string> given = FirstDownloadOnlyOption(options)) {
    error = *given + " belongs to download";
    return std::nullopt;
  }
  return words;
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
  std::vector<NamedFile> written, read;
  if (action == "backup") written.push_back({"the backup file", path});
  else read.push_back({"the save file", path});
  return WithLoader(options, written, read, [&](LoaderContext& c) {
    console::LoaderCalls& calls = c.calls;
    FileSystem& fs = c.fs;
    std::optional<console::SaveMemory> memory = DetectSave(calls, c.facts);
    if (!memory) {
      std::fprintf(stderr, "zorbly: the cable stopped answering while asking for the backup memory\n");
      return kExitFailed;
    }
    std::printf("backup memory: %s (type %u)\n", console::SaveTypeName(memory->type), memory->type);
    c.status.SetVerb("read");
    console::SaveOutcome outcome =
        action == "backup"    ? console::BackupSaveToFile(calls, fs, *memory, path, &c.status)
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
  std::vector<NamedFile> written;
  if (!png.empty()) written.push_back({"the --png picture", png});
  return WithLoader(options, written, {}, [&](LoaderContext& c) {
    console::LoaderCalls& calls = c.calls;
    FileSystem& fs = c.fs;
    const cable::CartridgeFacts& facts = c.facts;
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
