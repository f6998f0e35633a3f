#pragma once
// The cartridge-tools dialog: the cartridge's description and map, dump and
// verify of the cartridge, backup, restore, verify and erase of its save.
// Each tool asks for its file, or for a Yes where it replaces what the
// console holds, then runs through ConsoleTools and shows what it says.

#include <cstdint>
#include <optional>
#include <string>

#include "core/app/cartridge_tools_view.h"
#include "core/app/console_tools.h"

namespace zorbly::app {

class CartridgeToolsPresenter {
 public:
  // `tools` null: no cable backend, each tool says the cable is missing.
  // `keepFolder`: where an erase keeps its copy of the save unless the user
  // picks another folder (the user's documents); a save file chosen later
  // moves it to that file's folder.
  CartridgeToolsPresenter(CartridgeToolsView& view, ConsoleTools* tools, std::string keepFolder);

  // The dialog is up: reads the cartridge.
  void Start();
  void OnRead();
  void OnDump();
  void OnVerifyCartridge();
  void OnSaveBackup();
  void OnSaveRestore();
  void OnSaveVerify();
  void OnSaveErase();
  // Close box, Escape, the Close button. Ignored while a tool runs.
  void OnClose();

  bool busy() const { return busy_; }
  const std::string& keepFolder() const { return keepFolder_; }

 private:
  template <typename Work>
  void Run(std::string_view what, Work work);
  std::string AskPath(FileDialogRequest request);
  // A save file's dialog: its folder becomes the erase's.
  std::string AskSavePath(FileDialogRequest request);

  CartridgeToolsView& view_;
  ConsoleTools* tools_;
  std::string keepFolder_;
  // From the last read that worked: what a dump reads unasked (0: the
  // cartridge does not say, so the user is asked).
  std::optional<std::uint32_t> capacity_;
  bool busy_ = false;
};

}  // namespace zorbly::app
