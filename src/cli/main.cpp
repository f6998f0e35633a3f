// zorbly: builds GBA images from NES ROMs on the command line, on the same
// core as the window.

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "cli/cable_command.h"
#include "cli/cable_server_command.h"
#include "cli/cart_tool_commands.h"
#include "cli/command_line.h"
#include "cli/console_commands.h"
#include "cli/disk_file_system.h"
#include "cli/download_command.h"
#include "cli/exit_status.h"
#include "cli/file_clash.h"
#include "cli/program_name.h"
#include "cli/read_only_settings.h"
#include "cli/recover_command.h"
#include "cli/rom_arguments.h"
#include "core/build/image_builder.h"
#include "core/console/save_types.h"
#include "core/db/settings_database.h"
#include "core/db/title_database.h"
#include "core/romlist/rom_intake.h"
#include "core/romlist/rom_list.h"
#include "core/settings/ini_file_settings_store.h"
#include "core/settings/setting_keys.h"
#include "core/settings/setting_path.h"
#include "zorbly_version.h"

namespace zorbly::cli {
namespace {

std::string InCurrentDirectory(std::string_view name) {
  std::error_code error;
  // UTF-8 both ways, whatever the system's code page.
  std::filesystem::path path =
      std::filesystem::absolute(std::filesystem::path(std::u8string(name.begin(), name.end())), error);
  if (error) return std::string(name);
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

struct Session {
  DiskFileSystem fs;
  IniFileSettingsStore file{fs, InCurrentDirectory(kSettingsFileName)};
  ReadOnlySettings store{file};
  SettingsDatabase settings;
  TitleDatabase titles;
};

// A path from zorbly.ini, unless the command line gave one; nullopt (with
// the reason printed) when the stored one is too long to take whole.
std::optional<std::string> DatabasePath(Session& s, const std::optional<std::string>& given,
                                        const SettingKey& key, const char* option) {
  if (given) return *given;
  std::optional<std::string> stored = GetSettingPath(s.store, key);
  if (!stored)
    std::fprintf(stderr, "zorbly: the %s path in %s is longer than %zu characters; give the file with %s\n",
                 std::string(key.name).c_str(), std::string(kSettingsFileName).c_str(), key.readSize - 1, option);
  return stored;
}

// Why a database the user named gave nothing: unreadable, or not one.
void ReportEmptyDatabase(Session& s, const std::string& path, const char* what) {
  if (!s.fs.OpenRead(path)) {
    std::fprintf(stderr, "zorbly: %s: not a readable %s (%s)\n", path.c_str(), what,
                 std::string(FileErrorText(s.fs.LastError())).c_str());
  } else {
    std::fprintf(stderr, "zorbly: %s: not a readable %s (nothing in it is one)\n", path.c_str(), what);
  }
}

// The databases as the window loads them at start-up, unless the command
// line names them. False when a file the user named can't be read: a
// mistyped path must not quietly build with no titles or settings. Every
// file read, and every one zorbly.ini names, goes to `inputs`: the build
// must never write over them.
bool LoadDatabases(Session& s, const CommandLine& line, std::vector<BuildInput>& inputs) {
  inputs.push_back({"the settings file", s.file.path()});
  // Named there but not read this time (the command line gave another):
  // still the user's, and what the window reads.
  const std::pair<const SettingKey*, const char*> named[] = {{&setting::kGoodNes, "the title database"},
                                                             {&setting::kFamicart, "the settings list"},
                                                             {&setting::kKorvatine, "the emulator image"}};
  for (const auto& [key, what] : named) {
    std::optional<std::string> path = GetSettingPath(s.file, *key);
    if (path && !path->empty()) inputs.push_back({what, *path});
  }

  const std::optional<std::string> titlesPath = DatabasePath(s, line.titles, setting::kGoodNes, "--titles");
  if (!titlesPath) return false;
  if (!titlesPath->empty()) {
    inputs.push_back({"the title database", *titlesPath});
    if (s.titles.ReadGoodNesFile(s.fs, *titlesPath) == 0 && line.titles) {
      ReportEmptyDatabase(s, *titlesPath, "title database");
      return false;
    }
  }

  std::optional<std::string> settingsPath = DatabasePath(s, line.settings, setting::kFamicart, "--settings");
  if (!settingsPath) return false;
  if (settingsPath->empty()) settingsPath = InCurrentDirectory(kDefaultFamicartFileName);
  inputs.push_back({"the settings list", *settingsPath});
  if (ReadDatabaseFile(s.fs, *settingsPath, s.settings, s.titles) == DatabaseFileKind::kNone && line.settings) {
    ReportEmptyDatabase(s, *settingsPath, "settings list");
    return false;
  }
  return true;
}

// The directory as a full path, so that a saved list names its files from
// any folder, as the window's does.
std::string FullDirectory(const std::string& directory) {
  std::error_code error;
  // UTF-8 both ways, whatever the system's code page.
  const std::filesystem::path full =
      directory == "." ? std::filesystem::current_path(error)
                       : std::filesystem::absolute(std::filesystem::path(std::u8string(directory.begin(), directory.end())),
                                                   error);
  if (error) return directory;
  const std::u8string utf8 = full.u8string();
  std::string text(utf8.begin(), utf8.end());
  while (text.size() > 2 && text.back() == '.' && (text[text.size() - 2] == '/' || text[text.size() - 2] == '\\'))
    text.resize(text.size() - 2);
  return text;
}

// Why intake refused a file, with the system's reason when it could not
// open it (the file system's last error is that open's).
std::string RefusalText(FileSystem& fs, IntakeRefusal refusal) {
  if (refusal == IntakeRefusal::kCantOpen) return std::string(FileErrorText(fs.LastError()));
  return std::string(IntakeRefusalText(refusal));
}

// Every ROM argument through intake; refusals are reported and skipped.
RomList TakeIn(Session& s, const CommandLine& line) {
  RomList list;
  ExpandedRoms roms = ExpandRomArguments(line.roms, s.fs.PathSeparator());
  for (const std::string& problem : roms.problems) std::fprintf(stderr, "zorbly: %s\n", problem.c_str());
  std::map<const std::string*, std::shared_ptr<const std::string>> fullDirectories;
  for (RomSource& source : roms.sources) {
    std::shared_ptr<const std::string>& full = fullDirectories[source.directory.get()];
    if (!full) full = std::make_shared<const std::string>(FullDirectory(*source.directory));
    source.directory = full;
    Result<RomEntry, IntakeRefusal> entry = AddRomFile(s.fs, s.settings, s.titles, source.directory, source.fileName);
    if (entry) {
      list.Append(std::move(entry).value());
    } else {
      std::string path = JoinRomPath(*source.directory, source.fileName, s.fs.PathSeparator());
      std::fprintf(stderr, "zorbly: can't add %s: %s; it is left out of the image\n", path.c_str(),
                   RefusalText(s.fs, entry.error()).c_str());
    }
  }
  return list;
}

void PrintMessage(const BuildMessage& message) {
  std::fprintf(stderr, "%s: %s\n", message.caption.c_str(), WithReason(message.text, message.reason).c_str());
}

// False (with the reason printed) when a file the download writes can't be
// written, or is one it, or the build before it, reads. `unchanged` says
// what was left as it was.
bool CheckDownloadFiles(FileSystem& fs, const DownloadOptions& options, const std::vector<NamedFile>& read,
                        const char* unchanged) {
  std::optional<std::string> problem = CheckWrittenFiles(fs, WrittenByCableOptions(options), read);
  if (problem) std::fprintf(stderr, "zorbly: %s; %s\n", problem->c_str(), unchanged);
  return !problem;
}

// A cartridge's space for images.
constexpr std::uint64_t kCartridgeBytes = 32u << 20;

void PrintImage(const std::string& outputPath, const ImageContents& image) {
  std::printf("%s\n", outputPath.c_str());
  std::printf("  %-10s  %8s  %-10s  %11s  %s\n", "offset", "size", "flags", "follow", "title");
  std::printf("  0x%08" PRIX64 "  %8" PRIu64 "  %-10s  %11s  [emulator image] %s\n", std::uint64_t{0},
              image.emulatorSize, "-", "-", image.emulatorPath.c_str());
  if (image.splashIncluded)
    std::printf("  0x%08" PRIX64 "  %8" PRIu64 "  %-10s  %11s  [splash]\n", image.splashOffset,
                std::uint64_t{kSplashSize}, "-", "-");
  for (const ImageEntry& entry : image.entries) {
    std::printf("  0x%08" PRIX64 "  %8" PRIu32 "  0x%08" PRIX32 "  %11" PRId32 "  \"%s\"\n", entry.offset,
                entry.romSize, entry.flags, entry.followAddress, entry.title.c_str());
  }
  std::printf("total %" PRIu64 " bytes: %zu ROM%s", image.totalBytes, image.entries.size(),
              image.entries.size() == 1 ? "" : "s");
  if (!image.skipped.empty()) std::printf(", %zu skipped", image.skipped.size());
  std::printf("%s\n", image.splashIncluded ? ", with splash" : "");
}

// After "Can't open ...": where the path came from, and so what to mend.
void PrintEmulatorAdvice(Session& s, const CommandLine& line) {
  const std::string ini(kSettingsFileName);
  if (line.emulator) {
    std::fprintf(stderr, "zorbly: no image was written; check the path given to --emulator\n");
  } else if (!s.file.GetString(setting::kKorvatine.name, "", setting::kKorvatine.readSize + 1).empty()) {
    std::fprintf(stderr, "zorbly: no image was written; the path comes from korvatine in %s: mend it there, or "
                 "give the emulator image with --emulator PATH\n", ini.c_str());
  } else {
    std::fprintf(stderr, "zorbly: no image was written; give the emulator image with --emulator PATH, or store its "
                 "path under korvatine in %s\n", ini.c_str());
  }
}

int RunBuild(const CommandLine& line) {
  Session s;
  if (line.emulator) s.store.Override(setting::kKorvatine.name, *line.emulator);
  std::vector<BuildInput> inputs;
  if (!LoadDatabases(s, line, inputs)) return kExitFailed;
  RomList list = TakeIn(s, line);
  if (list.empty()) {
    std::fprintf(stderr, "zorbly: can't build: no ROM to build from; nothing was written\n");
    return kExitFailed;
  }

  BuildOptions options;
  options.outputPath = line.output;
  options.autonumber = line.autonumber;
  options.flagSmall = line.flagSmall;
  options.useSplash = line.splash.has_value();
  options.splashPath = line.splash.value_or("");
  options.saveList = line.saveList.has_value();
  options.savedListPath = line.saveList.value_or("");
  options.programName = "zorbly";
  options.storeOutputPath = false;
  options.rewriteSettingsFile = false;
  options.otherInputs = std::move(inputs);
  options.splashRequired = true;
  options.savedListRequired = true;
  if (line.download) {
    // What the download will write must not be anything the build reads.
    std::vector<NamedFile> read = {{"the image being built", options.outputPath},
                                   {"the emulator image", GetSettingPath(s.store, setting::kKorvatine).value_or("")},
                                   {"the splash", options.splashPath},
                                   {"the saved list", options.savedListPath}};
    for (const RomEntry& entry : list.entries()) read.push_back({"the ROM", RomEntryPath(entry, s.fs.PathSeparator())});
    for (const BuildInput& input : options.otherInputs) read.push_back({input.what, input.path});
    if (!CheckDownloadFiles(s.fs, line.downloadOptions, read, "nothing was built or sent")) return kExitFailed;
  }

  // The listing is printed before the image replaces the output: a listing
  // that can't be written (a full disk, a closed pipe) fails the build and
  // keeps the earlier output.
  BuildHooks hooks;
  hooks.beforeCommit = [&](const ImageContents& image) {
    for (const SkippedEntry& skipped : image.skipped) {
      std::fprintf(stderr, "zorbly: can't add %s: %s; entry %d is left out of the image\n", skipped.path.c_str(),
                   skipped.reason == EntrySkip::kPathTooLong ? "path longer than 511 characters"
                                                              : std::string(FileErrorText(skipped.openError)).c_str(),
                   skipped.position);
    }
    for (const ImageEntry& entry : image.entries) {
      if (entry.sizeChanged)
        std::fprintf(stderr, "zorbly: %s changed size since it was read; its new size was used\n", entry.path.c_str());
    }
    if (image.totalBytes > kCartridgeBytes) {
      std::fprintf(stderr,
                   "zorbly: warning: the image is %" PRIu64 " bytes, more than the 32 MB (%" PRIu64
                   " bytes) a cartridge holds; it will not fit on one\n",
                   image.totalBytes, kCartridgeBytes);
    }
    PrintImage(line.output, image);
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
  };
  BuildOutcome outcome = BuildImage(list.entries(), options, s.store, s.fs, s.settings, hooks);
  // "Done!" is the window's; here the listing says what was done.
  for (const BuildMessage& message : outcome.messages) {
    if (message.caption != kDoneCaption) PrintMessage(message);
  }
  if (outcome.status == BuildStatus::kEmulatorMissing) PrintEmulatorAdvice(s, line);
  if (outcome.status != BuildStatus::kDone) return kExitFailed;
  if (line.download) {
    if (!CheckDownloadFiles(s.fs, line.downloadOptions, {{"the image", outcome.outputPath}},
                            "the image was built; nothing was sent"))
      return kExitFailed;
    return RunDownload(outcome.outputPath, line.downloadOptions);
  }
  return kExitOk;
}

int RunCrc(const CommandLine& line) {
  Session s;
  std::vector<BuildInput> inputs;
  if (!LoadDatabases(s, line, inputs)) return kExitFailed;
  ExpandedRoms roms = ExpandRomArguments(line.roms, s.fs.PathSeparator());
  int status = roms.problems.empty() ? kExitOk : kExitFailed;
  for (const std::string& problem : roms.problems) std::fprintf(stderr, "zorbly: %s\n", problem.c_str());
  std::printf("%-8s  %8s  %-10s  %11s  %-33s  %s\n", "crc32", "padded", "flags", "follow", "title", "file");
  for (RomSource& source : roms.sources) {
    std::string path = JoinRomPath(*source.directory, source.fileName, s.fs.PathSeparator());
    Result<RomEntry, IntakeRefusal> entry = AddRomFile(s.fs, s.settings, s.titles, source.directory, source.fileName);
    if (!entry) {
      std::fprintf(stderr, "zorbly: can't read %s: %s; it is left out of the list\n", path.c_str(),
                   RefusalText(s.fs, entry.error()).c_str());
      status = kExitFailed;
      continue;
    }
    std::string title = "\"" + entry->title + "\"";
    std::printf("%08" PRIX32 "  %8" PRId32 "  0x%08" PRIX32 "  %11" PRId32 "  %-33s  %s\n", entry->crc,
                entry->size - static_cast<std::int32_t>(kRomEntryHeaderSize),
                static_cast<std::uint32_t>(entry->flags), entry->followAddress, title.c_str(), path.c_str());
  }
  return status;
}

}  // namespace
}  // namespace zorbly::cli

namespace zorbly::cli {
namespace {

int Run(const std::vector<std::string>& args) {
  if (std::optional<int> status = RunRecoverCommand(args)) return *status;
  if (std::optional<int> status = RunCartToolCommand(args)) return *status;
  if (!args.empty() && (args[0] == "save" || args[0] == "cart")) {
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    return args[0] == "save" ? RunSaveCommand(rest) : RunCartCommand(rest);
  }
  if (!args.empty() && args[0] == "cable-server") return RunCableServer({args.begin() + 1, args.end()});
  if (!args.empty() && args[0] == "cable") return RunCableCommand({args.begin() + 1, args.end()});
  std::string error;
  std::optional<CommandLine> line = ParseCommandLine(args, error);
  if (!line) {
    std::fprintf(stderr, "zorbly: %s (see %s --help)\n", error.c_str(), kProgramName);
    return kExitUsage;
  }
  switch (line->command) {
    case Command::kHelp: std::fputs(UnderProgramName(kUsage).c_str(), stdout); return kExitOk;
    case Command::kVersion: std::printf("zorbly %s\n", ZORBLY_VERSION); return kExitOk;
    case Command::kBuild: return RunBuild(*line);
    case Command::kCrc: return RunCrc(*line);
    case Command::kDownload: {
      DiskFileSystem fs;
      if (!CheckDownloadFiles(fs, line->downloadOptions, {{"the image", line->image}}, "nothing was sent"))
        return kExitFailed;
      return RunDownload(line->image, line->downloadOptions);
    }
    case Command::kListSaves:
      for (const console::SaveTypeChoice& choice : console::SaveTypeChoices()) {
        std::printf("%-10s  type %u  %s\n", std::string(choice.name).c_str(), choice.type,
                    std::string(choice.description).c_str());
      }
      return kExitOk;
  }
  return kExitUsage;
}

// What was printed is part of the result: a listing lost to a full disk or
// a closed pipe is a failure.
int WithOutputChecked(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "zorbly: can't write to standard output\n");
    if (status == kExitOk) status = kExitFailed;
  }
  if ((std::fflush(stderr) != 0 || std::ferror(stderr)) && status == kExitOk) status = kExitFailed;
  return status;
}

}  // namespace
}  // namespace zorbly::cli

int main(int argc, char** argv) {
  using namespace zorbly::cli;
  return WithOutputChecked(Run(std::vector<std::string>(argv + 1, argv + argc)));
}
