#pragma once
// ConsoleTools over the download session the window already has: the same
// cable, the same loader session and the same status windows as its
// downloads, and the console operations the command line uses.

#include "core/app/console_tools.h"
#include "core/cable/download_session.h"
#include "core/cable/download_status.h"
#include "core/console/loader_calls.h"
#include "core/io/file_system.h"

namespace zorbly::app {

class SessionConsoleTools : public ConsoleTools {
 public:
  // `status` is the one the session reports through.
  SessionConsoleTools(cable::DownloadSession& session, FileSystem& fs, cable::DownloadStatus& status)
      : session_(session), fs_(fs), status_(status) {}

  ToolResult ReadCartridge(CartridgeReport& report) override;
  ToolResult DumpCartridge(const std::string& path) override;
  ToolResult VerifyCartridge(const std::string& imagePath) override;
  ToolResult BackupSave(const std::string& path) override;
  ToolResult RestoreSave(const std::string& path) override;
  ToolResult VerifySave(const std::string& path) override;
  ToolResult EraseSave(const std::string& keepBeside) override;

 private:
  template <typename Work>
  ToolResult WithLoader(Work work);
  // `unanswered`: what to say when the backup memory can't be asked for.
  template <typename Transfer>
  ToolResult WithSave(Transfer transfer, const char* unanswered);

  cable::DownloadSession& session_;
  FileSystem& fs_;
  cable::DownloadStatus& status_;
};

}  // namespace zorbly::app
