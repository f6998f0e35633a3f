#pragma once
// The console tools the window offers: each runs through the console-tools
// service (connecting and uploading the loader first when needed) and
// answers with what the user is to be told, in the command line's words.

#include <string>
#include <vector>

#include "core/app/console_tool_service.h"
#include "core/build/build_message.h"

namespace zorbly::app {

struct ToolResult {
  bool ok = false;
  bool cancelled = false;
  // To show, in order.
  std::vector<BuildMessage> messages;
};

class ConsoleTools {
 public:
  virtual ~ConsoleTools() = default;

  virtual ToolResult ReadCartridge(CartridgeReport& report) = 0;
  // Whole cartridge to `path`; the user has agreed to replace a file there.
  virtual ToolResult DumpCartridge(const std::string& path) = 0;
  virtual ToolResult VerifyCartridge(const std::string& imagePath) = 0;
  virtual ToolResult BackupSave(const std::string& path) = 0;
  virtual ToolResult RestoreSave(const std::string& path) = 0;
  virtual ToolResult VerifySave(const std::string& path) = 0;
  // What the backup memory held is kept in a new file beside `keepBeside`.
  virtual ToolResult EraseSave(const std::string& keepBeside) = 0;
};

}  // namespace zorbly::app
