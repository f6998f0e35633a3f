#pragma once
// The main window: dialog template 102 run as a plain Win32 dialog, showing
// what the presenter decides and forwarding the window's events to it.
// File dialogs and message boxes go through seams so that tests can answer
// them without a person.

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <memory>
#include <optional>

#include "core/app/main_window_presenter.h"
#include "core/app/main_window_view.h"
#include "win32/status/transfer_status.h"

namespace zorbly::win32 {

struct DialogSeams {
  std::function<std::optional<app::FileDialogResult>(HWND owner, const app::FileDialogRequest& request)> fileDialog;
  std::function<void(HWND owner, const BuildMessage& message)> messageBox;
  std::function<bool(HWND owner, const BuildMessage& question)> confirm;
};

// The platform's own dialogs: GetOpenFileNameW/GetSaveFileNameW and MessageBoxW.
DialogSeams RealDialogs();

class MainDialog final : public app::MainWindowView {
 public:
  MainDialog(HINSTANCE instance, app::MainWindowServices services, DialogSeams seams);
  ~MainDialog() override;
  MainDialog(const MainDialog&) = delete;
  MainDialog& operator=(const MainDialog&) = delete;

  // Runs the dialog modally; returns when it ends.
  void RunModal();
  // Creates the dialog without a loop of its own (tests drive it with
  // messages). Null when the window could not be made.
  HWND CreateModeless();
  // True once the presenter ended the dialog.
  bool ended() const { return ended_; }

  HWND window() const { return window_; }
  app::MainWindowPresenter& presenter() { return *presenter_; }
  TransferStatus& transferStatus() { return *status_; }

  // app::MainWindowView
  void SetCaption(std::string_view text) override;
  std::string LoadResourceString(int id) override;
  void AppendSystemMenuItem(unsigned commandId, std::string_view text, bool separatorBefore) override;
  void SetSystemMenuCheck(unsigned commandId, bool checked) override;
  void RunCartridgeTools() override;
  void SetText(app::ControlId id, std::string_view text) override;
  std::string GetText(app::ControlId id, std::size_t maxChars) override;
  void SetTextLimit(app::ControlId id, std::size_t maxChars) override;
  void SetChecked(app::ControlId id, bool checked) override;
  bool IsChecked(app::ControlId id) override;
  void SetEnabled(app::ControlId id, bool enabled) override;
  void SetReadOnly(app::ControlId id, bool readOnly) override;
  void SetVisible(app::ControlId id, bool visible) override;
  void SetFocus(app::ControlId id) override;
  int ListCount() override;
  int ListInsert(int index, std::string_view text, std::uintptr_t data) override;
  void ListDelete(int index) override;
  void ListClear() override;
  std::uintptr_t ListItemData(int index) override;
  int ListSelection() override;
  void ListSelect(int index) override;
  void ShowMessage(const BuildMessage& message) override;
  bool AskYesNo(const BuildMessage& question) override;
  std::optional<app::FileDialogResult> RunFileDialog(const app::FileDialogRequest& request) override;
  int WindowWidth() override;
  void SetWindowWidth(int width) override;
  void SetBusy(bool busy) override;
  cable::DownloadStatus& StatusWindows() override;
  void EndDialog() override;

 private:
  static INT_PTR CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data);
  static LRESULT CALLBACK UpDownProc(HWND updown, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR);
  void AddTooltips();
  void CentreOnScreen();
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void Initialise();
  bool OnCommand(WPARAM wParam);
  void OnDropFiles(HDROP drop);
  void PaintIconic();
  HWND Control(int id) const { return GetDlgItem(window_, id); }

  HINSTANCE instance_;
  app::MainWindowServices services_;
  DialogSeams seams_;
  HWND window_ = nullptr;
  bool modal_ = false;
  bool ended_ = false;
  HWND focusBeforeBusy_ = nullptr;
  HICON appIcon_ = nullptr;
  HICON addIcon_ = nullptr;
  HICON removeIcon_ = nullptr;
  HICON buildIcon_ = nullptr;
  HWND tooltips_ = nullptr;
  std::unique_ptr<win32::TransferStatus> status_;
  std::optional<SIZE> toolsSize_;  // the cartridge-tools dialog's, once the user resized it
  // Where an erase keeps its copy: the user's documents, then the folder of
  // the last save file chosen in the tools.
  std::string toolsKeepFolder_;
  std::unique_ptr<app::MainWindowPresenter> presenter_;
};

}  // namespace zorbly::win32
