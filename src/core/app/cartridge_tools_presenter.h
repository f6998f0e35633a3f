#pragma once
// The cartridge-tools dialog: the cartridge's description and map, dump and
// verify of the cartridge, backup, restore, verify and erase of its save.
// Each tool asks for its file, or for a Yes where it replaces what the
// console holds, then runs through ConsoleTools and shows what it says.

#include <string>

#include "core/app/cartridge_tools_view.h"
#include "core/app/console_tools.h"

namespace zorbly::app {

class CartridgeToolsPresenter {
 public:
  // `tools` null: no cable backend, each tool says the cable is missing.
  // `eraseKeepBeside`: an erased save's copy goes to a new file beside it.
  CartridgeToolsPresenter(CartridgeToolsView& view, ConsoleTools* tools, std::string eraseKeepBeside);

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

 private:
  template <typename Work>
  void Run(Work work);
  std::string AskPath(FileDialogRequest request);

  CartridgeToolsView& view_;
  ConsoleTools* tools_;
  std::string eraseKeepBeside_;
  bool busy_ = false;
};

}  // namespace zorbly::app
