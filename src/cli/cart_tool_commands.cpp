#include "cli/cart_tool_commands.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <system_error>

#include "cli/cable_backend.h"
#include "cli/disk_file_system.h"
#include "cli/download_options.h"
#include "cli/exit_status.h"
#include "cli/loader_session.h"
#include "cli/option_value.h"
#include "cli/program_name.h"
#include "cli/terminal_status.h"
#include "cli/traced_cable.h"
#include "core/cable/download_session.h"
#include "core/common/scan_number.h"
#include "core/console/cartridge_dump.h"
#include "core/console/cartridge_verify.h"
#include "core/console/loader_calls.h"
#include "core/console/save_erase.h"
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

int Report(bool ok, const std::string& message) {
  std::fflush(stdout);
  std::fprintf(ok ? stdout : stderr, "%s%s\n", ok ? "" : "zorbly: ", message.c_str());
  return ok ? kExitOk : kExitFailed;
}

int RunDump(const ToolArguments& a) {
  if (a.words.size() != 1) return Usage(a.words.empty() ? "cart dump needs the FILE to write" : "cart dump writes one FILE");
  const std::string path = a.words[0];
  switch (KindOf(path)) {
    case PathKind::kDirectory: return Failed(path + " is a folder; nothing was read");
    case PathKind::kMissing: break;
    default:
      if (!a.force) return Failed(path + " already exists; give --force to replace it. Nothing was read");
  }
  console::DumpOptions options{path, a.from, a.size, a.force};
  return WithLoader(a.cable, {{"the dump", path}}, {}, [&](LoaderContext& c) {
    const console::CartInfoAnswer cart{c.facts.cartKind, c.facts.capacity, c.facts.blockSize};
    c.status.SetVerb("read");
    const std::uint64_t started = c.clock.NowMs();
    console::DumpOutcome outcome = console::DumpCartridge(c.calls, c.fs, cart, options, c.status);
    if (outcome.ok) {
      const std::uint64_t ms = c.clock.NowMs() - started;
      std::printf("%s\n", outcome.message.c_str());
      if (ms > 0) std::printf("read in %s\n", TimingText(outcome.bytes, ms, c.status.simulatedTime()).c_str());
      return kExitOk;
    }
    return Report(false, outcome.message);
  });
}

int RunVerify(const ToolArguments& a) {
  if (a.words.size() != 1) return Usage(a.words.empty() ? "cart verify needs the IMAGE to compare" : "cart verify compares one IMAGE");
  const std::string path = a.words[0];
  switch (KindOf(path)) {
    case PathKind::kMissing: return Failed("can't read " + path + ": there is no such file");
    case PathKind::kDirectory: return Failed("can't read " + path + ": it is a folder");
    case PathKind::kOther: return Failed("can't read " + path + ": it is not a regular file");
    case PathKind::kFile: break;
  }
  return WithLoader(a.cable, {}, {{"the image", path}}, [&](LoaderContext& c) {
    const console::CartInfoAnswer cart{c.facts.cartKind, c.facts.capacity, c.facts.blockSize};
    c.status.SetVerb("compared");
    console::VerifyOutcome outcome = console::VerifyCartridge(c.calls, c.fs, cart, path, c.status);
    return Report(outcome.ok, outcome.message);
  });
}

int RunErase(const ToolArguments& a) {
  if (!a.words.empty()) return Usage("save erase takes no FILE; what the save held is kept in a new file");
  return WithLoader(a.cable, {}, {}, [&](LoaderContext& c) {
    const std::optional<console::SaveMemory> memory = DetectSave(c.calls, c.facts);
    if (!memory) return Failed("the cable stopped answering while asking for the backup memory; nothing was erased");
    std::printf("backup memory: %s (type %u)\n", console::SaveTypeName(memory->type), memory->type);
    console::SaveEraseOptions options;
    options.keepCopy = !a.noBackup;
    console::SaveOutcome outcome = console::EraseSave(c.calls, c.fs, *memory, options);
    return Report(outcome.ok, outcome.message);
  });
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
