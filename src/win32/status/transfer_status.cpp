/*
 * Shows the waiting and progress windows for work that runs on the user-interface thread.
 * TransferStatus holds the current work text, the Cancel state and one pointer per window kind,
 * and each call pushes that state into whichever windows exist. A StatusDialog reads that shared
 * state when it opens, so a window shown mid-work matches the others. Cancel and close only set a
 * flag, which the work sees through CancelRequested. Destroying a window runs WM_NCDESTROY, which
 * clears the owner's pointer and deletes the object.
 */
#include "win32/status/transfer_status.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>

#include "win32/app/text_fit.h"
#include "win32/app/wide_text.h"
#include "win32/res/resource_ids.h"

namespace zorbly::win32 {

namespace {

// Centres a status window over its owner, so it shows where the user looks.
void CentreOver(HWND window, HWND owner) {
  RECT mine{};
  RECT theirs{};
  GetWindowRect(window, &mine);
  // With no owner, or no owner rectangle, the window stays where its template put it.
  if (!owner || !GetWindowRect(owner, &theirs)) return;
  const int width = mine.right - mine.left;
  const int height = mine.bottom - mine.top;
  // An owner spanning x 100 to 500 and a window 200 wide give x = 100 + (400 - 200) / 2 = 200.
  const int x = theirs.left + ((theirs.right - theirs.left) - width) / 2;
  const int y = theirs.top + ((theirs.bottom - theirs.top) - height) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Place(HWND control, int left, int top, int width, int height) {
  SetWindowPos(control, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The progress line: the work's text, the number and the sign. Where the
// text needs more than the template's room, the three stand side by side in
// the middle with the template's gaps, and the window grows if need be.
void LayoutProgressLine(HWND window) {
  HWND label = GetDlgItem(window, IDC_PROGRESS_LABEL);
  HWND percent = GetDlgItem(window, IDC_PROGRESS_PERCENT);
  HWND sign = GetDlgItem(window, IDC_PROGRESS_SIGN);
  HWND bar = GetDlgItem(window, IDC_PROGRESS_BAR);
  HWND cancel = GetDlgItem(window, IDCANCEL);
  if (!label || !percent || !sign || !bar || !cancel) return;
  const RECT l = RectInParent(label);
  const RECT p = RectInParent(percent);
  const RECT s = RectInParent(sign);
  const int needed = TextWidthNeeded(label);
  // When the text fits the label, the template's layout stands unchanged.
  if (needed <= l.right - l.left) return;
  const int gapBefore = p.left - l.right;
  const int gapAfter = s.left - p.right;
  // The width of the whole line: label text, gap, percentage, gap and sign.
  const int line = needed + gapBefore + (p.right - p.left) + gapAfter + (s.right - s.left);
  RECT client{};
  GetClientRect(window, &client);
  const RECT b = RectInParent(bar);
  // The room available is the client width less a margin equal to the bar's left edge on both
  // sides; with a 300-wide client, bar at 10 and a 320 line, extra is 40.
  const int extra = line - (client.right - 2 * b.left);
  if (extra > 0) {
    RECT outer{};
    GetWindowRect(window, &outer);
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + extra, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The bar widens by the same amount, and Cancel moves by half of it so it stays centred.
    Place(bar, b.left, b.top, b.right - b.left + extra, b.bottom - b.top);
    const RECT c = RectInParent(cancel);
    Place(cancel, c.left + extra / 2, c.top, c.right - c.left, c.bottom - c.top);
    // Re-read so that the centring below uses the grown width.
    GetClientRect(window, &client);
  }
  // The line is centred in the client area.
  int x = (client.right - line) / 2;
  Place(label, x, l.top, needed, l.bottom - l.top);
  x += needed + gapBefore;
  Place(percent, x, p.top, p.right - p.left, p.bottom - p.top);
  x += (p.right - p.left) + gapAfter;
  Place(sign, x, s.top, s.right - s.left, s.bottom - s.top);
}

}  // namespace

bool StatusDialog::Create(HINSTANCE instance, HWND parent) {
  // Passing this object as the creation parameter lets WM_INITDIALOG bind the window to it.
  const int templateId = kind_ == Kind::kProgress ? IDD_PROGRESS : IDD_WAITING;
  return CreateDialogParamW(instance, MAKEINTRESOURCEW(templateId), parent, Proc,
                            reinterpret_cast<LPARAM>(this)) != nullptr;
}

void StatusDialog::Initialise(HWND window) {
  window_ = window;
  // The template text is read into a 64-character buffer, so a longer text is cut short.
  wchar_t text[64] = {};
  if (kind_ == Kind::kProgress) {
    GetDlgItemTextW(window, IDC_PROGRESS_LABEL, text, 64);
  } else {
    GetWindowTextW(window, text, 64);
    // Eight dialog units, converted to pixels, are the margin handed to FitTexts.
    RECT margin{0, 0, 8, 0};
    MapDialogRect(window, &margin);
    FitTexts(window, margin.right, true);
  }
  // Kept so that an empty work text can bring the template's own text back.
  templateText_ = text;
  ShowWorkText(owner_->workText_);
  // Takes the owner's current text and Cancel state, so a window opened mid-work matches the
  // others.
  AllowCancel(owner_->cancelAllowed_);
  CentreOver(window, GetWindow(window, GW_OWNER));
}

void StatusDialog::ShowWorkText(const std::wstring& text) {
  const std::wstring& shown = text.empty() ? templateText_ : text;
  if (kind_ == Kind::kProgress) {
    SetDlgItemTextW(window_, IDC_PROGRESS_LABEL, shown.c_str());
    LayoutProgressLine(window_);
  } else {
    SetWindowTextW(window_, shown.c_str());
  }
}

void StatusDialog::AllowCancel(bool allowed) {
  cancelAllowed_ = allowed;
  // A Cancel already pressed stays greyed: it has been seen.
  if (HWND button = GetDlgItem(window_, IDCANCEL)) EnableWindow(button, allowed && !owner_->cancelRequested_);
  if (HMENU menu = GetSystemMenu(window_, FALSE)) {
    EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | (allowed ? MF_ENABLED : MF_GRAYED));
  }
}

INT_PTR CALLBACK StatusDialog::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Until WM_INITDIALOG stores the pointer, this reads zero, and earlier messages fall through
  // with FALSE.
  auto* self = reinterpret_cast<StatusDialog*>(GetWindowLongPtrW(window, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      self = reinterpret_cast<StatusDialog*>(lParam);
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      self->Initialise(window);
      return TRUE;
    case WM_COMMAND:
      // Cancel and Escape: the work stops at its next check.
      if (self && LOWORD(wParam) == IDCANCEL) {
        // A Cancel that isn't allowed is swallowed; returning TRUE still keeps the dialog manager
        // from acting on it.
        if (self->cancelAllowed_) {
          self->owner_->RequestCancel();
          if (HWND button = GetDlgItem(window, IDCANCEL)) EnableWindow(button, FALSE);
        }
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      // Closing a status window abandons the work it shows.
      if (self) {
        if (self->cancelAllowed_) {
          self->owner_->RequestCancel();
          // Only the close box destroys the window; Cancel merely greys itself and leaves the
          // window up.
          DestroyWindow(window);
        }
        return TRUE;
      }
      return FALSE;
    // The region is validated without drawing anything, so Windows stops resending WM_PAINT.
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return TRUE;
    }
    case WM_NCDESTROY:
      if (self) {
        // The pointer is cleared first, so any later message finds no object.
        SetWindowLongPtrW(window, DWLP_USER, 0);
        // Forget clears the owner's slot before deletion, so no dangling pointer remains there.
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
    // An existing window is raised rather than duplicated.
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
  // Lets the new window paint before the work goes on.
  PumpMessages();
}

void TransferStatus::Remove(StatusDialog* slot) {
  // The slot is cleared through WM_NCDESTROY and Forget, not here.
  if (slot) DestroyWindow(slot->window());
}

void TransferStatus::Forget(StatusDialog* dialog) {
  if (waiting_ == dialog) waiting_ = nullptr;
  if (progress_ == dialog) progress_ = nullptr;
}

void TransferStatus::BeginDownload() {
  // Resets the work text to the templates' texts and makes Cancel usable again.
  cancelRequested_ = false;
  SetWorkText("");
  SetCancelAllowed(true);
}

HWND TransferStatus::SetOwner(HWND owner) {
  HWND before = parent_;
  parent_ = owner;
  return before;
}

void TransferStatus::SetWorkText(std::string_view text) {
  // Stored as well as applied, so a window created later picks the text up in Initialise.
  workText_ = Widen(text);
  for (StatusDialog* dialog : {waiting_, progress_}) {
    if (dialog) dialog->ShowWorkText(workText_);
  }
}

void TransferStatus::SetCancelAllowed(bool allowed) {
  cancelAllowed_ = allowed;
  for (StatusDialog* dialog : {waiting_, progress_}) {
    if (dialog) dialog->AllowCancel(allowed);
  }
}

void TransferStatus::ShowWaiting() { Show(waiting_, StatusDialog::Kind::kWaiting); }
void TransferStatus::RemoveWaiting() { Remove(waiting_); }
void TransferStatus::ShowProgress() { Show(progress_, StatusDialog::Kind::kProgress); }
void TransferStatus::RemoveProgress() { Remove(progress_); }

void TransferStatus::BeginPhase(console::ToolPhase, const std::string& text, bool cancellable) {
  SetWorkText(text);
  SetCancelAllowed(cancellable);
  // Only a newly made window gets the 0 to 100 range; an existing one keeps its range.
  const bool fresh = !progress_;
  ShowProgress();
  if (fresh) SetProgressRange(0, 100);
}

void TransferStatus::Progress(std::uint64_t done, std::uint64_t total) {
  // 50 of 200 gives 25; done above total is clamped to 100 percent; a zero total reads as
  // finished.
  const int percent = total ? static_cast<int>(std::min<std::uint64_t>(done, total) * 100 / total) : 100;
  char text[8];
  // Right-aligned in three places, for example " 25"; eight bytes hold it.
  std::snprintf(text, sizeof text, "%3d", percent);
  SetProgressPosition(percent, text);
}

void TransferStatus::EndWork() { RemoveProgress(); }

void TransferStatus::SetProgressRange(int minimum, int maximum) {
  if (!progress_) return;
  SendDlgItemMessageW(progress_->window(), IDC_PROGRESS_BAR, PBM_SETRANGE, 0, MAKELPARAM(minimum, maximum));
}

void TransferStatus::SetProgressPosition(int position, const std::string& text) {
  if (!progress_) return;
  HWND window = progress_->window();
  SendDlgItemMessageW(window, IDC_PROGRESS_BAR, PBM_SETPOS, static_cast<WPARAM>(position), 0);
  SetDlgItemTextW(window, IDC_PROGRESS_PERCENT, Widen(text).c_str());
  // Paints at once rather than waiting for the message loop.
  UpdateWindow(window);
  PumpMessages();
}

void TransferStatus::ShowMessage(const BuildMessage& message) { showMessage_(parent_, message); }

bool TransferStatus::CancelRequested() {
  // Pumps first, so a Cancel click still waiting in the queue sets the flag before it is read.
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
    // IsDialogMessage gives the dialogs their keyboard handling, such as Escape and Tab.
    if (progress_ && IsDialogMessageW(progress_->window(), &message)) continue;
    if (waiting_ && IsDialogMessageW(waiting_->window(), &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void ShowMessageBox(HWND owner, const BuildMessage& message) {
  // The message's icon bits are added to a single OK button.
  MessageBoxW(owner, Widen(message.text).c_str(), Widen(message.caption).c_str(),
              MB_OK | static_cast<UINT>(message.icon));
}

}  // namespace zorbly::win32
