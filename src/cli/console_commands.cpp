#include "cli/console_commands.h"

#include <cstdio>
#include <optional>

#include "cli/disk_file_system.h"
#include "cli/download_options.h"
#include "cli/exit_status.h"
#include "cli/file_clash.h"
#include "cli/loader_session.h"
#include "cli/option_value.h"
#include "cli/program_name.h"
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
                   "zorbly: can't write %s: it already exists (give --force to replace it, or save restore to write "
                   "it to the console); the console was not touched\n",
                   path.c_str());
      return kExitFailed;
    }
    if (!CanWriteBeforeTheCable(disk, path)) return kExitFailed;
  } else if (std::optional<std::string> problem = console::CheckBackupFile(disk, path)) {
    // As the window says it: what could not be done first.
    const std::string cannot = problem->rfind("can't ", 0) == 0 ? "" : "can't " + action + " the save: ";
    std::fprintf(stderr, "zorbly: %s%s; the console was not touched\n", cannot.c_str(), problem->c_str());
    return kExitFailed;
  }
  std::vector<NamedFile> written, read;
  if (action == "backup") written.push_back({"the backup file", path});
  else read.push_back({"the save file", path});
  return RunConsoleTool(options, written, read, [&](ToolRun& run) {
    return action == "backup"    ? run.service.BackupSave(path)
           : action == "restore" ? run.service.RestoreSave(path)
                                 : run.service.VerifySave(path);
  });
}

int RunCartCommand(const std::vector<std::string>& args) {
  DownloadOptions options;
  std::string png, error;
  std::optional<std::vector<std::string>> words = SplitOptions(args, options, {.png = &png}, error);
  if (!words) return Usage(error);
  if (words->size() != 1 || (*words)[0] != "info") return Usage("cart takes an action: info, dump FILE, verify IMAGE or recover");
  std::vector<NamedFile> written;
  if (!png.empty()) {
#ifndef ZORBLY_HAVE_PNG
    std::fprintf(stderr, "zorbly: this build cannot write PNG pictures; the console was not touched\n");
    return kExitFailed;
#endif
    written.push_back({"the --png picture", png});
  }
  return RunConsoleTool(options, written, {}, [&](ToolRun& run) {
    app::CartridgeReport cartridge;
    console::ToolReport report = run.service.ReadCartridge(cartridge);
    if (!report.ok()) return report;
    std::fputs(cartridge.text.c_str(), stdout);
    report.text.clear();
#ifdef ZORBLY_HAVE_PNG
    if (!png.empty()) {
      const console::MapPicture& picture = cartridge.picture;
      if (const FileError why = png::WritePngFile(run.fs, png, picture.width, picture.height, picture.rgb);
          why != FileError::kNone) {
        report.outcome = console::ToolOutcome::kFailed;
        report.text = "can't write " + png + ": " + std::string(FileErrorText(why));
        return report;
      }
      report.facts.push_back("picture: " + png);
    }
#endif
    return report;
  });
}

}  // namespace zorbly::cli
