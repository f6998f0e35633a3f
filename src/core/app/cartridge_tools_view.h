#pragma once
// What the cartridge-tools presenter needs of its dialog. The Win32 front
// end implements it on a dialog of its own; tests with a fake.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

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
  // Erase asks where its copy goes: erase, pick another folder, or stop.
  enum class EraseAnswer { kErase, kOtherFolder, kStop };
  virtual EraseAnswer AskErase(const BuildMessage& question) = 0;
  // A folder, starting at `initial`; nullopt when the user backs out.
  virtual std::optional<std::string> ChooseFolder(std::string_view title, const std::string& initial) = 0;
  // How much of a cartridge that does not say its size to read: one of
  // `sizes` (bytes), starting at `preferred`; nullopt when the user backs out.
  virtual std::optional<std::uint32_t> AskDumpSize(const std::vector<std::uint32_t>& sizes,
                                                   std::uint32_t preferred) = 0;

  // While busy the dialog takes no input; the status windows show the work
  // and their Cancel reaches it.
  virtual void SetBusy(bool busy) = 0;
  // What the tool about to run does, for the status windows until its first
  // phase says more ("Backing up the save...").
  virtual void ShowWork(std::string_view what) = 0;
  virtual void EndDialog() = 0;
};

}  // namespace zorbly::app
