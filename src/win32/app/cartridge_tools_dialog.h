#pragma once
// The cartridge-tools dialog: a template of our own run as a plain Win32
// dialog, showing what its presenter decides. The map picture is scaled to
// fit its frame.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/app/cartridge_tools_presenter.h"
#include "core/app/cartridge_tools_view.h"
#include "core/cable/download_status.h"

namespace zorbly::win32 {

struct ToolsDialogSeams {
  std::function<std::optional<app::FileDialogResult>(HWND owner, const app::FileDialogRequest& request)> fileDialog;
  std::function<void(HWND owner, const BuildMessage& message)> messageBox;
  std::function<bool(HWND owner, const BuildMessage& question)> confirm;
};

// The platform's Yes/No message box.
bool ConfirmBox(HWND owner, const BuildMessage& question);

class CartridgeToolsDialog final : public app::CartridgeToolsView {
 public:
  // `beginWork` runs when a tool starts (the status windows forget an
  // earlier Cancel).
  CartridgeToolsDialog(HINSTANCE instance, app::ConsoleTools* tools, std::string eraseKeepBeside,
                       ToolsDialogSeams seams, std::function<void()> beginWork);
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

  // app::CartridgeToolsView
  void SetInfoText(std::string_view text) override;
  void SetMapPicture(const console::MapPicture& picture) override;
  void ShowMessage(const BuildMessage& message) override;
  bool Confirm(const BuildMessage& question) override;
  std::optional<app::FileDialogResult> RunFileDialog(const app::FileDialogRequest& request) override;
  void SetBusy(bool busy) override;
  void EndDialog() override;

  // The picture as drawn: its place inside the map frame's client area.
  RECT PictureRect() const;

 private:
  static INT_PTR CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void DrawMap(const DRAWITEMSTRUCT& item);

  HINSTANCE instance_;
  ToolsDialogSeams seams_;
  std::function<void()> beginWork_;
  app::CartridgeToolsPresenter presenter_;
  HWND window_ = nullptr;
  bool modal_ = false;
  bool ended_ = false;
  int pictureWidth_ = 0;
  int pictureHeight_ = 0;
  std::vector<std::uint8_t> bgr_;  // top-down rows, each padded to 4 bytes
};

}  // namespace zorbly::win32
