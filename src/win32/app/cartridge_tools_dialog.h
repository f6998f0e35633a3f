#pragma once
// The cartridge-tools dialog: a template of our own run as a plain Win32
// dialog, showing what its presenter decides. The map picture is shown at
// its own size and scrolls; the description is in a fixed-width font so its
// columns line up. The dialog can be resized.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/app/cartridge_tools_presenter.h"
#include "core/app/cartridge_tools_view.h"
#include "core/cable/download_status.h"
#include "win32/status/transfer_status.h"

namespace zorbly::win32 {

struct ToolsDialogSeams {
  std::function<std::optional<app::FileDialogResult>(HWND owner, const app::FileDialogRequest& request)> fileDialog;
  std::function<void(HWND owner, const BuildMessage& message)> messageBox;
  std::function<bool(HWND owner, const BuildMessage& question)> confirm;
  // Unset: the platform's boxes (EraseBox, ChooseFolderBox).
  std::function<app::CartridgeToolsView::EraseAnswer(HWND owner, const BuildMessage& question)> askErase;
  std::function<std::optional<std::string>(HWND owner, std::string_view title, const std::string& initial)>
      chooseFolder;
  // Unset: DumpSizeBox.
  std::function<std::optional<std::uint32_t>(HWND owner, const std::vector<std::uint32_t>& sizes,
                                             std::uint32_t preferred)>
      askDumpSize;
};

// The platform's Yes/No message box.
bool ConfirmBox(HWND owner, const BuildMessage& question);
// Yes, No, Cancel: erase, another folder, stop.
app::CartridgeToolsView::EraseAnswer EraseBox(HWND owner, const BuildMessage& question);
// The dump-size dialog: a list of the sizes in MB, `preferred` selected.
std::optional<std::uint32_t> DumpSizeBox(HINSTANCE instance, HWND owner, const std::vector<std::uint32_t>& sizes,
                                         std::uint32_t preferred);
// The shell's folder browser.
std::optional<std::string> ChooseFolderBox(HWND owner, std::string_view title, const std::string& initial);

class CartridgeToolsDialog final : public app::CartridgeToolsView {
 public:
  // `status`: the status windows the tools show; while the dialog is up it
  // owns them, and each tool starts them afresh. `size`: the dialog's outer
  // size to open with (none: its template's, grown to the map picture).
  // `keepFolder`: where an erase keeps its copy unless the user picks another.
  CartridgeToolsDialog(HINSTANCE instance, app::ConsoleTools* tools, std::string keepFolder,
                       ToolsDialogSeams seams, TransferStatus* status, std::optional<SIZE> size = std::nullopt);
  ~CartridgeToolsDialog() override;
  CartridgeToolsDialog(const CartridgeToolsDialog&) = delete;
  CartridgeToolsDialog& operator=(const CartridgeToolsDialog&) = delete;

  // Modal over `owner`; returns when the dialog ends.
  void RunModal(HWND owner);
  // Without a loop of its own (tests drive it); null when it could not be made.
  HWND CreateModeless(HWND owner);

  HWND window() const { return window_; }
  bool ended() const { return ended_; }
  app::CartridgeToolsPresenter& presenter() { return presenter_; }
  // The outer size the user left the dialog at; none while they have not
  // resized it.
  std::optional<SIZE> userSize() const { return userSize_; }

  // app::CartridgeToolsView
  void SetInfoText(std::string_view text) override;
  void SetMapPicture(const console::MapPicture& picture) override;
  void ShowMessage(const BuildMessage& message) override;
  bool Confirm(const BuildMessage& question) override;
  std::optional<app::FileDialogResult> RunFileDialog(const app::FileDialogRequest& request) override;
  EraseAnswer AskErase(const BuildMessage& question) override;
  std::optional<std::string> ChooseFolder(std::string_view title, const std::string& initial) override;
  std::optional<std::uint32_t> AskDumpSize(const std::vector<std::uint32_t>& sizes, std::uint32_t preferred) override;
  void SetBusy(bool busy) override;
  void ShowWork(std::string_view what) override;
  void EndDialog() override;

  // The picture as drawn: its place in the map's client area, moved by the
  // scroll bars.
  RECT PictureRect() const;

 private:
  static INT_PTR CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK MapProc(HWND map, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void Initialise();
  void Layout();
  void GrowToPicture();
  void UpdateScrollBars();
  void Scroll(int bar, int to);
  void OnScroll(int bar, int request);
  void PaintMap();

  HINSTANCE instance_;
  ToolsDialogSeams seams_;
  TransferStatus* status_;
  HWND statusOwnerBefore_ = nullptr;
  app::CartridgeToolsPresenter presenter_;
  HWND window_ = nullptr;
  HWND map_ = nullptr;
  bool modal_ = false;
  bool ended_ = false;
  HFONT fixedFont_ = nullptr;
  std::optional<SIZE> startSize_;
  std::optional<SIZE> userSize_;
  // Where the controls sit in the template's client area, to follow a resize.
  struct Anchored {
    HWND control;
    RECT at;
  };
  std::vector<Anchored> layout_;
  SIZE templateClient_{};
  SIZE minimumSize_{};
  int pictureWidth_ = 0;
  int pictureHeight_ = 0;
  int scrollX_ = 0;
  int scrollY_ = 0;
  std::vector<std::uint8_t> bgr_;  // top-down rows, each padded to 4 bytes
};

}  // namespace zorbly::win32
