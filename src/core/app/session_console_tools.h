#pragma once
// ConsoleTools for the window: the console-tools service over the window's
// cable, with the window's status windows for the waiting and the progress
// (their Cancel stops a tool between pieces), each report made into the
// message the window shows.

#include <memory>
#include <span>

#include "core/app/console_tool_service.h"
#include "core/app/console_tools.h"
#include "core/cable/download_status.h"
#include "core/console/download_status_tools.h"
#include "core/io/file_system.h"

namespace zorbly::app {

// The message for a report: what was found, then what happened; an error
// only when the tool failed (a cancel the user asked for is information).
BuildMessage ToolMessage(const console::ToolReport& report);

class SessionConsoleTools : public ConsoleTools {
 public:
  // The cable is shared with the window's downloads; `status` shows the work.
  SessionConsoleTools(cable::CableChannels& channels, cable::Clock& clock, FileSystem& fs,
                      std::span<const std::uint8_t> loader, cable::DownloadStatus& status,
                      ConsoleToolOptions options = {});
  // A status that says what each phase does and greys out its Cancel.
  SessionConsoleTools(cable::CableChannels& channels, cable::Clock& clock, FileSystem& fs,
                      std::span<const std::uint8_t> loader, console::ToolStatus& status,
                      ConsoleToolOptions options = {});

  ToolResult ReadCartridge(CartridgeReport& report) override;
  ToolResult DumpCartridge(const std::string& path, std::optional<std::uint32_t> size) override;
  ToolResult VerifyCartridge(const std::string& imagePath) override;
  ToolResult BackupSave(const std::string& path) override;
  ToolResult RestoreSave(const std::string& path) override;
  ToolResult VerifySave(const std::string& path) override;
  std::optional<std::string> CheckSaveFile(const std::string& path) override;
  ToolResult EraseSave(const std::string& keepFolder) override;
  std::string EraseCopyPath(const std::string& keepFolder) override;

 private:
  std::string KeepBeside(const std::string& keepFolder) const;

  FileSystem& fs_;
  std::unique_ptr<console::DownloadStatusTools> adapted_;
  ConsoleToolService service_;
};

}  // namespace zorbly::app
