#pragma once
// What the cartridge-tools presenter needs of its dialog. The Win32 front
// end implements it on a dialog of its own; tests with a fake.

#include <optional>
#include <string_view>

#include "core/app/main_window_view.h"
#include "core/build/build_message.h"
#include "core/console/cartridge_map.h"

namespace zorbly::app {

class CartridgeToolsView {
 public:
  virtual ~CartridgeToolsView() = default;

  // The cartridge's description and its picture (the view scales it).
  virtual void SetInfoText(std::string_view text) = 0;
  virtual void SetMapPicture(const console::MapPicture& picture) = 0;

  virtual void ShowMessage(const BuildMessage& message) = 0;
  // Yes or No; true for Yes.
  virtual bool Confirm(const BuildMessage& question) = 0;
  virtual std::optional<FileDialogResult> RunFileDialog(const FileDialogRequest& request) = 0;

  // While busy the dialog takes no input; the status windows show the work
  // and their Cancel reaches it.
  virtual void SetBusy(bool busy) = 0;
  virtual void EndDialog() = 0;
};

}  // namespace zorbly::app
