#pragma once
// The console tools the window offers: each runs through the console-tools
// service (connecting and uploading the loader first when needed) and
// answers with what the user is to be told, in the command line's words.

#include <cstdint>
#include <optional>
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
  // The cartridge to `path`, `size` bytes from its start (none: the whole
  // cartridge it says it is); the user has agreed to replace a file there.
  virtual ToolResult DumpCartridge(const std::string& path, std::optional<std::uint32_t> size) = 0;
  virtual ToolResult VerifyCartridge(const std::string& imagePath) = 0;
  virtual ToolResult BackupSave(const std::string& path) = 0;
  virtual ToolResult RestoreSave(const std::string& path) = 0;
  // What is wrong with `path` as a save to restore, judged without the
  // console (unreadable, no backup memory's size); lower case.
  virtual std::optional<std::string> CheckSaveFile(const std::string& path) = 0;
  virtual ToolResult VerifySave(const std::string& path) = 0;
  // What the backup memory held is kept first in a new file in `keepFolder`,
  // the one EraseCopyPath names; a copy that can't be written stops the erase.
  virtual ToolResult EraseSave(const std::string& keepFolder) = 0;
  virtual std::string EraseCopyPath(const std::string& keepFolder) = 0;
};

}  // namespace zorbly::app
