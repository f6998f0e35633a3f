#include "win32/status/transfer_status.h"

#include <commctrl.h>

#include "win32/app/wide_text.h"
#include "win32/res/resource_ids.h"

namespace zorbly::win32 {

namespace {

// Centres a status window over its owner, so it shows where the user looks.
void CentreOver(HWND window, HWND owner) {
  RECT mine{};
  RECT theirs{};
  GetWindowRect(window, &mine);
  if (!owner || !GetWindowRect(owner, &theirs)) return;
  const int width = mine.right - mine.left;
  const int height = mine.bottom - mine.top;
  const int x = theirs.left + ((theirs.right - theirs.left) - width) / 2;
  const int y = theirs.top + ((theirs.bottom - theirs.top) - height) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

bool StatusDialog::Create(HINSTANCE instance, HWND parent) {
  const int templateId = kind_ == Kind::kProgress ? IDD_PROGRESS : IDD_WAITING;
  return CreateDialogParamW(instance, MAKEINTRESOURCEW(templateId), parent, Proc,
                            reinterpret_cast<LPARAM>(this)) != nullptr;
}

INT_PTR CALLBACK StatusDialog::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<StatusDialog*>(GetWindowLongPtrW(window, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      self = reinterpret_cast<StatusDialog*>(lParam);
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      self->window_ = window;
      CentreOver(window, GetWindow(window, GW_OWNER));
      return TRUE;
    case WM_COMMAND:
      // Cancel and Escape: the download stops at its next check.
      if (self && LOWORD(wParam) == IDCANCEL) {
        self->owner_->RequestCancel();
        if (HWND button = GetDlgItem(window, IDCANCEL)) EnableWindow(button, FALSE);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      // Closing a status window abandons the download it shows.
      if (self) {
        self->owner_->RequestCancel();
        DestroyWindow(window);
        return TRUE;
      }
      return FALSE;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return TRUE;
    }
    case WM_NCDESTROY:
      if (self) {
        SetWindowLongPtrW(window, DWLP_USER, 0);
        self->owner_->Forget(self);
        delete self;
      }
      return FALSE;
  }
  return FALSE;
}

TransferStatus::TransferStatus(HINSTANCE instance, HWND parent, MessageSeam showMessage)
    : instance_(instance), parent_(parent), showMessage_(std::move(showMessage)) {}

TransferStatus::~TransferStatus() {
  Remove(waiting_);
  Remove(progress_);
}

void TransferStatus::Show(StatusDialog*& slot, StatusDialog::Kind kind) {
  if (slot) {
    BringWindowToTop(slot->window());
  } else {
    auto* dialog = new StatusDialog(*this, kind);
    slot = dialog;
    if (dialog->Create(instance_, parent_)) {
      ShowWindow(dialog->window(), SW_SHOW);
    } else {
      // No window, so no destroy message will ever free it.
      slot = nullptr;
      delete dialog;
    }
  }
  PumpMessages();
}

void TransferStatus::Remove(StatusDialog* slot) {
  if (slot) DestroyWindow(slot->window());
}

void TransferStatus::Forget(StatusDialog* dialog) {
  if (waiting_ == dialog) waiting_ = nullptr;
  if (progress_ == dialog) progress_ = nullptr;
}

void TransferStatus::ShowWaiting() { Show(waiting_, StatusDialog::Kind::kWaiting); }
void TransferStatus::RemoveWaiting() { Remove(waiting_); }
void TransferStatus::ShowProgress() { Show(progress_, StatusDialog::Kind::kProgress); }
void TransferStatus::RemoveProgress() { Remove(progress_); }

void TransferStatus::SetProgressRange(int minimum, int maximum) {
  if (!progress_) return;
  SendDlgItemMessageW(progress_->window(), IDC_PROGRESS_BAR, PBM_SETRANGE, 0, MAKELPARAM(minimum, maximum));
}

void TransferStatus::SetProgressPosition(int position, const std::string& text) {
  if (!progress_) return;
  HWND window = progress_->window();
  SendDlgItemMessageW(window, IDC_PROGRESS_BAR, PBM_SETPOS, static_cast<WPARAM>(position), 0);
  SetDlgItemTextW(window, IDC_PROGRESS_PERCENT, Widen(text).c_str());
  UpdateWindow(window);
  PumpMessages();
}

void TransferStatus::ShowMessage(const BuildMessage& message) { showMessage_(parent_, message); }

bool TransferStatus::CancelRequested() {
  PumpMessages();
  return cancelRequested_;
}

void TransferStatus::PumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Leave it for the loop that owns the thread.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    if (progress_ && IsDialogMessageW(progress_->window(), &message)) continue;
    if (waiting_ && IsDialogMessageW(waiting_->window(), &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void ShowMessageBox(HWND owner, const BuildMessage& message) {
  MessageBoxW(owner, Widen(message.text).c_str(), Widen(message.caption).c_str(),
              MB_OK | static_cast<UINT>(message.icon));
}

}  // namespace zorbly::win32
