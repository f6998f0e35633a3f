#pragma once
// The console tools, once for both front ends: connects (uploading the
// loader when none is running), holds the loader's answers to what a
// cartridge and a save can be, runs the checked work and ends with one
// report. The command line's `save` and `cart` commands and the window's
// Cartridge tools dialog both call it, so every rule holds in both.
//
// Phases and cancel: connecting shows the waiting window (a cancel there
// leaves nothing read or written); then each tool goes through its phases
// on the ToolStatus (read, erase, write, compare) and honours a cancel
// between pieces, except while it puts a save back after a cancel. The
// report says what the console and the files hold afterwards.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/cable/cable_channels.h"
#include "core/cable/clock.h"
#include "core/cable/download_session.h"
#include "core/console/cartridge_dump.h"
#include "core/console/cartridge_map.h"
#include "core/console/save_tools.h"
#include "core/console/tool_report.h"
#include "core/console/tool_status.h"
#include "core/io/file_system.h"
#include "core/io/state_folder.h"

namespace zorbly::app {

struct CartridgeReport {
  std::string text;  // as `zorbly cart info` prints it
  console::MapPicture picture;
  // What a dump reads without being told a size; 0 where the cartridge
  // does not say (a ROM cartridge, an empty slot).
  std::uint32_t capacity = 0;
};

struct ConsoleToolOptions {
  // The virtual console behind the cable: the texts say so.
  bool virtualConsole = false;
  // Where interrupted downloads keep their recovery journals: a tool on a
  // cartridge with one says so first. Null: not looked for.
  StateFolder* journals = nullptr;
};

// How long the last tool's work took after connecting, and how many bytes
// it moved (a dump's rate).
struct ToolTiming {
  std::uint64_t bytes = 0;
  std::uint64_t ms = 0;
};

class ConsoleToolService {
 public:
  ConsoleToolService(cable::CableChannels& channels, cable::Clock& clock, FileSystem& fs,
                     std::span<const std::uint8_t> loader, console::ToolStatus& status,
                     ConsoleToolOptions options = {});
  ~ConsoleToolService();

  // What the cartridge holds, with its map.
  console::ToolReport ReadCartridge(CartridgeReport& out);
  console::ToolReport DumpCartridge(const console::DumpOptions& options);
  console::ToolReport VerifyCartridge(const std::string& imagePath);
  console::ToolReport BackupSave(const std::string& path);
  console::ToolReport VerifySave(const std::string& path);
  console::ToolReport RestoreSave(const std::string& path);
  console::ToolReport EraseSave(const console::SaveEraseOptions& options);

  const ToolTiming& lastTiming() const { return timing_; }
  const std::string& consoleName() const { return consoleName_; }

 private:
  class Relay;
  struct Loader;

  std::optional<std::string> JournalNotice(console::LoaderCalls& calls, const console::CartInfoAnswer& cart);
  template <typename Work>
  console::ToolReport WithLoader(const std::string& what, Work work);
  template <typename Work>
  console::ToolReport WithSave(const std::string& what, Work work);

  cable::Clock& clock_;
  FileSystem& fs_;
  console::ToolStatus& status_;
  std::string consoleName_;
  StateFolder* journals_;
  std::unique_ptr<Relay> relay_;
  std::unique_ptr<cable::DownloadSession> session_;
  ToolTiming timing_;
};

}  // namespace zorbly::app
