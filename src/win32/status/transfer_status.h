#pragma once
// The waiting and progress windows of a download or a console tool,
// modeless and owned by the window that started the work (the main window,
// or the tools dialog while it is up). Each window object is created on its first Show and deletes
// itself when its window is destroyed, clearing the pointer held here; a
// later Show makes a fresh one.
//
// The download runs on the user-interface thread, so every call here first
// lets pending messages through: the windows repaint, and the progress
// window's Cancel (or its close box, or Escape) is seen by CancelRequested.
// The main window is disabled meanwhile by its owner, so it takes no input.

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "core/cable/download_status.h"
#include "core/console/tool_status.h"

namespace zorbly::win32 {

class TransferStatus;

// One modeless status dialog; deletes itself on WM_NCDESTROY.
class StatusDialog {
 public:
  enum class Kind { kWaiting, kProgress };
  StatusDialog(TransferStatus& owner, Kind kind) : owner_(&owner), kind_(kind) {}
  HWND window() const { return window_; }
  Kind kind() const { return kind_; }
  // Creates the window from its template; false when that fails.
  bool Create(HINSTANCE instance, HWND parent);
  // The work's own text in place of the template's (empty: the template's).
  void ShowWorkText(const std::wstring& text);
  // Cancel, the close box and Escape: usable, or greyed out and ignored.
  void AllowCancel(bool allowed);

 private:
  static INT_PTR CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Initialise(HWND window);
  TransferStatus* owner_;
  Kind kind_;
  HWND window_ = nullptr;
  std::wstring templateText_;  // the progress label's text, the waiting window's caption
  bool cancelAllowed_ = true;
};

// A console tool shows its phases here too: each phase's text replaces
// "DownLoading...", and Cancel is greyed out where the phase can't stop.
class TransferStatus : public cable::DownloadStatus, public console::ToolStatus {
 public:
  using MessageSeam = std::function<void(HWND owner, const BuildMessage& message)>;

  // `parent` owns the windows and the message boxes. `showMessage` shows a
  // message box (tests replace it).
  TransferStatus(HINSTANCE instance, HWND parent, MessageSeam showMessage);
  ~TransferStatus() override;
  TransferStatus(const TransferStatus&) = delete;
  TransferStatus& operator=(const TransferStatus&) = delete;

  // New work: forget an earlier Cancel, the last work's text and a greyed
  // Cancel.
  void BeginDownload();

  // The window that started the work: it owns the status windows shown from
  // now on and the message boxes, so it stays above everything else of the
  // program. Returns the owner until now.
  HWND SetOwner(HWND owner);
  // What the work does, shown in place of the download's own texts: the
  // progress window's "DownLoading..." and the waiting window's caption.
  // Empty: the download's texts.
  void SetWorkText(std::string_view text);
  // Greys out Cancel (and stops the close box and Escape) while the work
  // is at a point where it can't stop; the windows shown later follow.
  void SetCancelAllowed(bool allowed);

  void ShowWaiting() override;
  void RemoveWaiting() override;
  void ShowProgress() override;
  void RemoveProgress() override;
  void SetProgressRange(int minimum, int maximum) override;
  void SetProgressPosition(int position, const std::string& text) override;
  void ShowMessage(const BuildMessage& message) override;
  bool CancelRequested() override;

  // console::ToolStatus (ShowWaiting, RemoveWaiting and CancelRequested are
  // shared with the download).
  void BeginPhase(console::ToolPhase phase, const std::string& text, bool cancellable) override;
  void Progress(std::uint64_t done, std::uint64_t total) override;
  void EndWork() override;

  HWND waitingWindow() const { return waiting_ ? waiting_->window() : nullptr; }
  HWND progressWindow() const { return progress_ ? progress_->window() : nullptr; }

  // Lets pending messages of this thread through (repaint, Cancel).
  void PumpMessages();

 private:
  friend class StatusDialog;
  void Show(StatusDialog*& slot, StatusDialog::Kind kind);
  void Remove(StatusDialog* slot);
  // From the dialogs.
  void Forget(StatusDialog* dialog);
  void RequestCancel() { cancelRequested_ = true; }

  HINSTANCE instance_;
  HWND parent_;
  MessageSeam showMessage_;
  StatusDialog* waiting_ = nullptr;
  StatusDialog* progress_ = nullptr;
  bool cancelRequested_ = false;
  std::wstring workText_;
  bool cancelAllowed_ = true;
};

// The real message box, owned by `owner`.
void ShowMessageBox(HWND owner, const BuildMessage& message);

}  // namespace zorbly::win32
