#include "cli/cart_tool_commands.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli/disk_file_system.h"
#include "cli/download_options.h"
#include "cli/exit_status.h"
#include "cli/loader_session.h"
#include "cli/option_value.h"
#include "cli/program_name.h"
#include "cli/terminal_status.h"
#include "core/common/scan_number.h"
#include "core/console/save_tools.h"
#include "core/console/save_transfer.h"

namespace zorbly::cli {
namespace {

int Usage(const std::string& error) {
  std::fflush(stdout);
  std::fprintf(stderr, "zorbly: %s (see %s --help)\n", error.c_str(), kProgramName);
  return kExitUsage;
}

int Failed(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "zorbly: %s\n", message.c_str());
  return kExitFailed;
}

struct ToolArguments {
  DownloadOptions cable;
  std::vector<std::string> words;
  std::optional<std::uint32_t> from;
  std::optional<std::uint32_t> size;
  bool force = false;
  bool noBackup = false;
};

// A whole number: decimal, or hexadecimal after 0x.
std::optional<std::uint32_t> WholeNumber(const std::string& text) {
  std::optional<ScannedNumber> number = ScanInt(text);
  if (!number || number->length != text.size() || text[0] == '-' || text[0] == '+' || text[0] == ' ') {
    return std::nullopt;
  }
  if (text.size() > 1 && text[0] == '0' && text[1] != 'x' && text[1] != 'X') return std::nullopt;  // no octal
  return number->value;
}

// `takes` lists the options of this command beyond the cable options.
std::optional<ToolArguments> Split(const std::vector<std::string>& args, const std::vector<std::string>& takes,
                                   std::string& error) {
  ToolArguments parsed;
  auto allowed = [&](const std::string& option) {
    for (const std::string& t : takes) {
      if (t == option) return true;
    }
    return false;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (ParseDownloadOption(args, i, parsed.cable, error)) {
      if (!error.empty()) return std::nullopt;
      continue;
    }
    const OptionWord option = SplitOption(word);
    const std::string& arg = option.name;
    if ((arg == "--from" || arg == "--size") && allowed(arg)) {
      std::string text;
      if (!TakeOptionValue(args, i, option, text, error)) return std::nullopt;
      std::optional<std::uint32_t> value = WholeNumber(text);
      if (!value) {
        error = arg + " takes a number (decimal, or hexadecimal after 0x), not '" + text + "'";
        return std::nullopt;
      }
      (arg == "--from" ? parsed.from : parsed.size) = value;
      continue;
    }
    if ((arg == "--force" || arg == "--no-backup") && allowed(arg)) {
      if (!TakeSwitch(option, error)) return std::nullopt;
      (arg == "--force" ? parsed.force : parsed.noBackup) = true;
      continue;
    }
    if (word.size() > 1 && word[0] == '-') {
      error = "unknown option '" + arg + "'";
      return std::nullopt;
    }
    parsed.words.push_back(word);
  }
  if (const std::optional<std::string> given = FirstDownloadOnlyOption(parsed.cable)) {
    error = *given + " belongs to download";
    return std::nullopt;
  }
  return parsed;
}

std::filesystem::path PathOf(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// What is at a path, for refusing before the console is asked anything.
enum class PathKind { kMissing, kFile, kDirectory, kOther };
PathKind KindOf(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(PathOf(path), error);
  if (status.type() == std::filesystem::file_type::not_found) return PathKind::kMissing;
  if (error) return PathKind::kOther;
  if (std::filesystem::is_directory(status)) return PathKind::kDirectory;
  if (std::filesystem::is_regular_file(status)) return PathKind::kFile;
  return PathKind::kOther;
}

// " in 40.20 s of simulated link time (204.0 KB/s)", as a download tells it.
std::string Timing(const app::ToolTiming& timing, bool simulated) {
  if (timing.ms == 0) return {};
  return " in " + TimingText(timing.bytes, timing.ms, simulated);
}

int RunDump(const ToolArguments& a) {
  if (a.words.size() != 1) return Usage(a.words.empty() ? "cart dump needs the FILE to write" : "cart dump writes one FILE");
  const std::string path = a.words[0];
  switch (KindOf(path)) {
    case PathKind::kDirectory: return Failed("can't write " + path + ": is a directory; the console was not touched");
    case PathKind::kMissing: break;
    default:
      if (!a.force) return Failed("can't write " + path + ": it already exists (give --force to replace it); the console was not touched");
  }
  const console::DumpOptions options{path, a.from, a.size, a.force};
  return RunConsoleTool(a.cable, {{"the dump", path}}, {}, [&](ToolRun& run) {
    console::ToolReport report = run.service.DumpCartridge(options);
    if (report.ok()) report.text += Timing(run.service.lastTiming(), run.simulatedTime);
    return report;
  });
}

int RunVerify(const ToolArguments& a) {
  if (a.words.size() != 1) return Usage(a.words.empty() ? "cart verify needs the IMAGE to compare" : "cart verify compares one IMAGE");
  const std::string path = a.words[0];
  switch (KindOf(path)) {
    case PathKind::kMissing: return Failed("can't read " + path + ": no such file; the console was not touched");
    case PathKind::kDirectory: return Failed("can't read " + path + ": is a directory; the console was not touched");
    case PathKind::kOther: return Failed("can't read " + path + ": not a regular file; the console was not touched");
    case PathKind::kFile: break;
  }
  return RunConsoleTool(a.cable, {}, {{"the image", path}},
                        [&](ToolRun& run) { return run.service.VerifyCartridge(path); });
}

int RunErase(const ToolArguments& a) {
  if (!a.words.empty()) return Usage("save erase takes no FILE; what the save held is kept in a new file");
  console::SaveEraseOptions options;
  options.keepCopy = !a.noBackup;
  std::vector<NamedFile> written;
  if (options.keepCopy) {
    // Where the copy will go, judged now: a copy that can't be kept stops the erase before the cable.
    DiskFileSystem disk;
    const std::string keep = console::FreshPathBeside(disk, options.keepBeside, "before-erase");
    if (!CanWriteBeforeTheCable(disk, keep, "keep the console's save in")) return kExitFailed;
    written.push_back({"the kept copy of the save", keep});
  }
  return RunConsoleTool(a.cable, written, {}, [&](ToolRun& run) { return run.service.EraseSave(options); });
}

}  // namespace

std::optional<int> RunCartToolCommand(const std::vector<std::string>& args) {
  if (args.size() < 2) return std::nullopt;
  const bool dump = args[0] == "cart" && args[1] == "dump";
  const bool verify = args[0] == "cart" && args[1] == "verify";
  const bool erase = args[0] == "save" && args[1] == "erase";
  if (!dump && !verify && !erase) return std::nullopt;
  const std::vector<std::string> rest(args.begin() + 2, args.end());
  std::string error;
  const std::vector<std::string> takes = dump ? std::vector<std::string>{"--from", "--size", "--force"}
                                         : erase ? std::vector<std::string>{"--no-backup"}
                                                 : std::vector<std::string>{};
  std::optional<ToolArguments> parsed = Split(rest, takes, error);
  if (!parsed) return Usage(error);
  if (dump) return RunDump(*parsed);
  if (verify) return RunVerify(*parsed);
  return RunErase(*parsed);
}

}  // namespace zorbly::cli
