#include "core/app/session_console_tools.h"

#include "core/console/save_transfer.h"

namespace zorbly::app {
namespace {

ToolResult Shown(const console::ToolReport& report) {
  ToolResult result;
  result.ok = report.ok();
  result.cancelled = report.cancelled();
  result.messages.push_back(ToolMessage(report));
  return result;
}

}  // namespace

BuildMessage ToolMessage(const console::ToolReport& report) {
  std::string text;
  for (const std::string& fact : report.facts) text += fact + "\n";
  text += report.Sentence();
  MessageIcon icon = MessageIcon::kInformation;
  if (report.outcome == console::ToolOutcome::kFailed) icon = MessageIcon::kError;
  // A cancel that could not leave things as they were is worth a warning.
  if (report.cancelled() && report.console == console::ConsoleState::kUncertain) icon = MessageIcon::kWarning;
  return {text, kOwnCaption, icon};
}

SessionConsoleTools::SessionConsoleTools(cable::CableChannels& channels, cable::Clock& clock, FileSystem& fs,
                                         std::span<const std::uint8_t> loader, cable::DownloadStatus& status,
                                         ConsoleToolOptions options)
    : fs_(fs),
      adapted_(std::make_unique<console::DownloadStatusTools>(status)),
      service_(channels, clock, fs, loader, *adapted_, options) {}

SessionConsoleTools::SessionConsoleTools(cable::CableChannels& channels, cable::Clock& clock, FileSystem& fs,
                                         std::span<const std::uint8_t> loader, console::ToolStatus& status,
                                         ConsoleToolOptions options)
    : fs_(fs), service_(channels, clock, fs, loader, status, options) {}

ToolResult SessionConsoleTools::ReadCartridge(CartridgeReport& out) {
  console::ToolReport report = service_.ReadCartridge(out);
  if (report.ok()) {
    ToolResult result;
    result.ok = true;
    return result;
  }
  return Shown(report);
}

ToolResult SessionConsoleTools::DumpCartridge(const std::string& path, std::optional<std::uint32_t> size) {
  // The save dialog asked before a file there may be replaced.
  return Shown(service_.DumpCartridge({path, std::nullopt, size, true}));
}

ToolResult SessionConsoleTools::VerifyCartridge(const std::string& imagePath) {
  return Shown(service_.VerifyCartridge(imagePath));
}

ToolResult SessionConsoleTools::BackupSave(const std::string& path) { return Shown(service_.BackupSave(path)); }

ToolResult SessionConsoleTools::RestoreSave(const std::string& path) { return Shown(service_.RestoreSave(path)); }

ToolResult SessionConsoleTools::VerifySave(const std::string& path) { return Shown(service_.VerifySave(path)); }

std::optional<std::string> SessionConsoleTools::CheckSaveFile(const std::string& path) {
  return console::CheckBackupFile(fs_, path);
}

std::string SessionConsoleTools::KeepBeside(const std::string& keepFolder) const {
  std::string beside = keepFolder;
  if (!beside.empty() && beside.back() != '/' && beside.back() != fs_.PathSeparator()) beside += fs_.PathSeparator();
  return beside + "console-save.sav";
}

ToolResult SessionConsoleTools::EraseSave(const std::string& keepFolder) {
  return Shown(service_.EraseSave({true, KeepBeside(keepFolder)}));
}

std::string SessionConsoleTools::EraseCopyPath(const std::string& keepFolder) {
  return console::FreshPathBeside(fs_, KeepBeside(keepFolder), "before-erase");
}

}  // namespace zorbly::app
