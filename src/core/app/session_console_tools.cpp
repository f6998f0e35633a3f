#include "core/app/session_console_tools.h"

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
                                         std::span<const std::uint8_t> loader, cable::DownloadStatus& status)
    : status_(status), service_(channels, clock, fs, loader, status_) {}

ToolResult SessionConsoleTools::ReadCartridge(CartridgeReport& out) {
  console::ToolReport report = service_.ReadCartridge(out);
  if (report.ok()) {
    ToolResult result;
    result.ok = true;
    return result;
  }
  return Shown(report);
}

ToolResult SessionConsoleTools::DumpCartridge(const std::string& path) {
  // The save dialog asked before a file there may be replaced.
  return Shown(service_.DumpCartridge({path, std::nullopt, std::nullopt, true}));
}

ToolResult SessionConsoleTools::VerifyCartridge(const std::string& imagePath) {
  return Shown(service_.VerifyCartridge(imagePath));
}

ToolResult SessionConsoleTools::BackupSave(const std::string& path) { return Shown(service_.BackupSave(path)); }

ToolResult SessionConsoleTools::RestoreSave(const std::string& path) { return Shown(service_.RestoreSave(path)); }

ToolResult SessionConsoleTools::VerifySave(const std::string& path) { return Shown(service_.VerifySave(path)); }

ToolResult SessionConsoleTools::EraseSave(const std::string& keepBeside) {
  return Shown(service_.EraseSave({true, keepBeside}));
}

}  // namespace zorbly::app
