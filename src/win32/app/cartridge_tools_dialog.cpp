#include "win32/app/cartridge_tools_dialog.h"

#include <utility>

#include "win32/app/wide_text.h"
#include "win32/res/resource_ids.h"

namespace zorbly::win32 {
namespace {

// Posted at start-up: the cartridge is read once the dialog is on screen.
constexpr UINT kReadOnOpen = WM_APP + 1;

// Multi-line edits break lines at CR LF only.
std::wstring WithCrLf(std::string_view text) {
  std::wstring wide = Widen(text);
  std::wstring out;
  out.reserve(wide.size() + wide.size() / 16);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    if (wide[i] == L'\n' && (i == 0 || wide[i - 1] != L'\r')) out.push_back(L'\r');
    out.push_back(wide[i]);
  }
  return out;
}

}  // namespace

bool ConfirmBox(HWND owner, const BuildMessage& question) {
  return MessageBoxW(owner, Widen(question.text).c_str(), Widen(question.caption).c_str(),
                     MB_YESNO | MB_DEFBUTTON2 | static_cast<UINT>(question.icon)) == IDYES;
}

CartridgeToolsDialog::CartridgeToolsDialog(HINSTANCE instance, app::ConsoleTools* tools, std::string eraseKeepBeside,
                                           ToolsDialogSeams seams, std::function<void()> beginWork)
    : instance_(instance),
      seams_(std::move(seams)),
      beginWork_(std::move(beginWork)),
      presenter_(*this, tools, std::move(eraseKeepBeside)) {}

CartridgeToolsDialog::~CartridgeToolsDialog() {
  if (window_ && !modal_) DestroyWindow(window_);
}

void CartridgeToolsDialog::RunModal(HWND owner) {
  modal_ = true;
  DialogBoxParamW(instance_, MAKEINTRESOURCEW(IDD_CART_TOOLS), owner, Proc, reinterpret_cast<LPARAM>(this));
  window_ = nullptr;
}

HWND CartridgeToolsDialog::CreateModeless(HWND owner) {
  modal_ = false;
  return CreateDialogParamW(instance_, MAKEINTRESOURCEW(IDD_CART_TOOLS), owner, Proc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CartridgeToolsDialog::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CartridgeToolsDialog*>(GetWindowLongPtrW(window, DWLP_USER));
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<CartridgeToolsDialog*>(lParam);
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    self->window_ = window;
  }
  if (!self) return FALSE;
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, DWLP_USER, 0);
    self->window_ = nullptr;
    return FALSE;
  }
  return self->Handle(message, wParam, lParam);
}

INT_PTR CartridgeToolsDialog::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      // Over the middle of the main window.
      RECT mine{}, owner{};
      GetWindowRect(window_, &mine);
      if (HWND parent = GetWindow(window_, GW_OWNER); parent && GetWindowRect(parent, &owner)) {
        const int x = owner.left + ((owner.right - owner.left) - (mine.right - mine.left)) / 2;
        const int y = owner.top + ((owner.bottom - owner.top) - (mine.bottom - mine.top)) / 2;
        SetWindowPos(window_, nullptr, x > 0 ? x : 0, y > 0 ? y : 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      }
      PostMessageW(window_, kReadOnOpen, 0, 0);
      return TRUE;
    }
    case kReadOnOpen:
      presenter_.Start();
      return TRUE;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item->CtlID != IDC_TOOLS_MAP) return FALSE;
      DrawMap(*item);
      return TRUE;
    }
    case WM_CLOSE:
      presenter_.OnClose();
      return TRUE;
    case WM_COMMAND: {
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      switch (LOWORD(wParam)) {
        case IDCANCEL: presenter_.OnClose(); return TRUE;
        case IDOK: return TRUE;  // Enter in the description: nothing
        case IDC_TOOLS_READ: presenter_.OnRead(); return TRUE;
        case IDC_TOOLS_DUMP: presenter_.OnDump(); return TRUE;
        case IDC_TOOLS_VERIFY: presenter_.OnVerifyCartridge(); return TRUE;
        case IDC_TOOLS_SAVE_BACKUP: presenter_.OnSaveBackup(); return TRUE;
        case IDC_TOOLS_SAVE_RESTORE: presenter_.OnSaveRestore(); return TRUE;
        case IDC_TOOLS_SAVE_VERIFY: presenter_.OnSaveVerify(); return TRUE;
        case IDC_TOOLS_SAVE_ERASE: presenter_.OnSaveErase(); return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}

RECT CartridgeToolsDialog::PictureRect() const {
  RECT frame{};
  GetClientRect(GetDlgItem(window_, IDC_TOOLS_MAP), &frame);
  if (pictureWidth_ <= 0 || pictureHeight_ <= 0) return RECT{0, 0, 0, 0};
  const int room = frame.right - frame.left;
  const int tall = frame.bottom - frame.top;
  // Scaled to fit, never enlarged, the shape kept.
  int width = pictureWidth_;
  int height = pictureHeight_;
  if (width > room) {
    height = static_cast<int>(static_cast<long long>(height) * room / width);
    width = room;
  }
  if (height > tall) {
    width = static_cast<int>(static_cast<long long>(width) * tall / height);
    height = tall;
  }
  const int left = (room - width) / 2;
  const int top = (tall - height) / 2;
  return RECT{left, top, left + width, top + height};
}

void CartridgeToolsDialog::DrawMap(const DRAWITEMSTRUCT& item) {
  FillRect(item.hDC, &item.rcItem, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  if (bgr_.empty()) return;
  const RECT at = PictureRect();
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = pictureWidth_;
  info.bmiHeader.biHeight = -pictureHeight_;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  SetStretchBltMode(item.hDC, HALFTONE);
  SetBrushOrgEx(item.hDC, 0, 0, nullptr);
  StretchDIBits(item.hDC, at.left, at.top, at.right - at.left, at.bottom - at.top, 0, 0, pictureWidth_,
                pictureHeight_, bgr_.data(), &info, DIB_RGB_COLORS, SRCCOPY);
}

void CartridgeToolsDialog::SetInfoText(std::string_view text) {
  SetDlgItemTextW(window_, IDC_TOOLS_INFO, WithCrLf(text).c_str());
}

void CartridgeToolsDialog::SetMapPicture(const console::MapPicture& picture) {
  pictureWidth_ = picture.width;
  pictureHeight_ = picture.height;
  bgr_.clear();
  const auto expected = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3;
  if (picture.width > 0 && picture.height > 0 && picture.rgb.size() == expected) {
    const std::size_t stride = (static_cast<std::size_t>(picture.width) * 3 + 3) & ~std::size_t{3};
    bgr_.assign(stride * static_cast<std::size_t>(picture.height), 0);
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        const std::uint8_t* from = &picture.rgb[(static_cast<std::size_t>(y) * picture.width + x) * 3];
        std::uint8_t* to = &bgr_[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 3];
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
      }
    }
  } else {
    pictureWidth_ = pictureHeight_ = 0;
  }
  InvalidateRect(GetDlgItem(window_, IDC_TOOLS_MAP), nullptr, TRUE);
}

void CartridgeToolsDialog::ShowMessage(const BuildMessage& message) { seams_.messageBox(window_, message); }

bool CartridgeToolsDialog::Confirm(const BuildMessage& question) { return seams_.confirm(window_, question); }

std::optional<app::FileDialogResult> CartridgeToolsDialog::RunFileDialog(const app::FileDialogRequest& request) {
  return seams_.fileDialog(window_, request);
}

void CartridgeToolsDialog::SetBusy(bool busy) {
  // Disabled, the dialog takes no input but still repaints while the
  // status windows let messages through.
  if (busy && beginWork_) beginWork_();
  EnableWindow(window_, busy ? FALSE : TRUE);
  if (!busy) SetForegroundWindow(window_);
}

void CartridgeToolsDialog::EndDialog() {
  ended_ = true;
  if (modal_) {
    ::EndDialog(window_, 0);
  } else {
    ShowWindow(window_, SW_HIDE);
  }
}

}  // namespace zorbly::win32
