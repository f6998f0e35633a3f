#include "win32/app/cartridge_tools_dialog.h"

#include <shlobj.h>
#include <windowsx.h>

#include <algorithm>
#include <utility>

#include "win32/app/text_fit.h"
#include "win32/app/wide_text.h"
#include "win32/res/resource_ids.h"

namespace zorbly::win32 {
namespace {

// Posted at start-up: the cartridge is read once the dialog is on screen.
constexpr UINT kReadOnOpen = WM_APP + 1;

// The window class of the map control in the template.
constexpr wchar_t kMapClass[] = L"ZorblyCartridgeMap";
// Pixels one arrow key, scroll-bar arrow or wheel notch moves the map.
constexpr int kScrollLine = 32;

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

SIZE OuterSize(HWND window) {
  RECT outer{};
  GetWindowRect(window, &outer);
  return SIZE{outer.right - outer.left, outer.bottom - outer.top};
}

}  // namespace

bool ConfirmBox(HWND owner, const BuildMessage& question) {
  return MessageBoxW(owner, Widen(question.text).c_str(), Widen(question.caption).c_str(),
                     MB_YESNO | MB_DEFBUTTON2 | static_cast<UINT>(question.icon)) == IDYES;
}

app::CartridgeToolsView::EraseAnswer EraseBox(HWND owner, const BuildMessage& question) {
  switch (MessageBoxW(owner, Widen(question.text).c_str(), Widen(question.caption).c_str(),
                      MB_YESNOCANCEL | MB_DEFBUTTON3 | static_cast<UINT>(question.icon))) {
    case IDYES: return app::CartridgeToolsView::EraseAnswer::kErase;
    case IDNO: return app::CartridgeToolsView::EraseAnswer::kOtherFolder;
    default: return app::CartridgeToolsView::EraseAnswer::kStop;
  }
}

namespace {

struct SizeQuestion {
  const std::vector<std::uint32_t>* sizes;
  std::uint32_t preferred;
  std::optional<std::uint32_t> chosen;
};

INT_PTR CALLBACK DumpSizeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* question = reinterpret_cast<SizeQuestion*>(GetWindowLongPtrW(window, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      question = reinterpret_cast<SizeQuestion*>(lParam);
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      HWND list = GetDlgItem(window, IDC_DUMP_SIZES);
      for (std::size_t i = 0; i < question->sizes->size(); ++i) {
        const std::uint32_t bytes = (*question->sizes)[i];
        const std::wstring text = std::to_wstring(bytes / 0x100000) + L" MB (" + std::to_wstring(bytes / 0x20000) +
                                  L" Mbit, " + std::to_wstring(bytes) + L" bytes)";
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        if (bytes == question->preferred) SendMessageW(list, LB_SETCURSEL, i, 0);
      }
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || (LOWORD(wParam) == IDC_DUMP_SIZES && HIWORD(wParam) == LBN_DBLCLK)) {
        const LRESULT at = SendDlgItemMessageW(window, IDC_DUMP_SIZES, LB_GETCURSEL, 0, 0);
        if (at == LB_ERR || static_cast<std::size_t>(at) >= question->sizes->size()) return TRUE;
        question->chosen = (*question->sizes)[static_cast<std::size_t>(at)];
        ::EndDialog(window, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        ::EndDialog(window, IDCANCEL);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace

std::optional<std::uint32_t> DumpSizeBox(HINSTANCE instance, HWND owner, const std::vector<std::uint32_t>& sizes,
                                         std::uint32_t preferred) {
  SizeQuestion question{&sizes, preferred, std::nullopt};
  DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_DUMP_SIZE), owner, DumpSizeProc,
                  reinterpret_cast<LPARAM>(&question));
  return question.chosen;
}

std::optional<std::string> ChooseFolderBox(HWND owner, std::string_view title, const std::string& initial) {
  const std::wstring wideTitle = Widen(title);
  const std::wstring start = Widen(initial);
  BROWSEINFOW browse{};
  browse.hwndOwner = owner;
  browse.lpszTitle = wideTitle.c_str();
  browse.ulFlags = BIF_RETURNONLYFSDIRS;
  // Opens at the folder used until now.
  browse.lpfn = [](HWND window, UINT message, LPARAM, LPARAM data) -> int {
    if (message == BFFM_INITIALIZED) SendMessageW(window, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
  };
  browse.lParam = reinterpret_cast<LPARAM>(start.c_str());
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
  if (!chosen) return std::nullopt;
  wchar_t path[MAX_PATH] = {};
  const bool named = SHGetPathFromIDListW(chosen, path);
  CoTaskMemFree(chosen);
  if (!named || !path[0]) return std::nullopt;
  return Narrow(path);
}

CartridgeToolsDialog::CartridgeToolsDialog(HINSTANCE instance, app::ConsoleTools* tools, std::string keepFolder,
                                           ToolsDialogSeams seams, TransferStatus* status, std::optional<SIZE> size)
    : instance_(instance),
      seams_(std::move(seams)),
      status_(status),
      presenter_(*this, tools, std::move(keepFolder)),
      startSize_(size),
      userSize_(size) {
  WNDCLASSEXW mapClass{};
  mapClass.cbSize = sizeof mapClass;
  mapClass.lpfnWndProc = MapProc;
  mapClass.hInstance = instance_;
  mapClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  mapClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  mapClass.lpszClassName = kMapClass;
  RegisterClassExW(&mapClass);  // fails harmlessly once registered
}

CartridgeToolsDialog::~CartridgeToolsDialog() {
  if (window_ && !modal_) DestroyWindow(window_);
  if (fixedFont_) DeleteObject(fixedFont_);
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
    self->map_ = nullptr;
    return FALSE;
  }
  return self->Handle(message, wParam, lParam);
}

INT_PTR CartridgeToolsDialog::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      Initialise();
      return TRUE;
    case kReadOnOpen:
      presenter_.Start();
      return TRUE;
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
      if (minimumSize_.cx > 0) limits->ptMinTrackSize = POINT{minimumSize_.cx, minimumSize_.cy};
      return TRUE;
    }
    case WM_SIZE:
      Layout();
      return TRUE;
    case WM_SIZING:
      userSize_ = SIZE{};  // a size the user chose; taken when the drag ends
      return FALSE;
    case WM_EXITSIZEMOVE:
      if (userSize_) userSize_ = OuterSize(window_);
      return FALSE;
    case WM_DESTROY:
      // The status windows go back to the window that owned them before.
      if (status_) status_->SetOwner(statusOwnerBefore_);
      return FALSE;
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

void CartridgeToolsDialog::Initialise() {
  SetWindowTextW(window_, Widen(kOwnCaption).c_str());
  map_ = GetDlgItem(window_, IDC_TOOLS_MAP);
  if (map_) SetWindowLongPtrW(map_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  if (status_) statusOwnerBefore_ = status_->SetOwner(window_);

  // The description's columns line up only in a fixed-width font, of the
  // dialog font's height.
  LOGFONTW dialogFont{};
  if (auto font = reinterpret_cast<HFONT>(SendMessageW(window_, WM_GETFONT, 0, 0))) {
    GetObjectW(font, sizeof dialogFont, &dialogFont);
  }
  LOGFONTW fixed{};
  fixed.lfHeight = dialogFont.lfHeight;
  fixed.lfWeight = FW_NORMAL;
  fixed.lfCharSet = DEFAULT_CHARSET;
  fixed.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
  wcscpy(fixed.lfFaceName, L"Consolas");
  fixedFont_ = CreateFontIndirectW(&fixed);
  if (fixedFont_) SendDlgItemMessageW(window_, IDC_TOOLS_INFO, WM_SETFONT, reinterpret_cast<WPARAM>(fixedFont_), FALSE);

  RECT client{};
  GetClientRect(window_, &client);
  templateClient_ = SIZE{client.right, client.bottom};
  minimumSize_ = OuterSize(window_);
  for (HWND child = GetWindow(window_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    layout_.push_back({child, RectInParent(child)});
  }

  // Over the middle of the main window, at the size it was left at.
  SIZE size = minimumSize_;
  if (startSize_) size = SIZE{std::max(startSize_->cx, size.cx), std::max(startSize_->cy, size.cy)};
  RECT owner{};
  int x = 0;
  int y = 0;
  if (HWND parent = GetWindow(window_, GW_OWNER); parent && GetWindowRect(parent, &owner)) {
    x = std::max(0L, owner.left + ((owner.right - owner.left) - size.cx) / 2);
    y = std::max(0L, owner.top + ((owner.bottom - owner.top) - size.cy) / 2);
  }
  SetWindowPos(window_, nullptr, x, y, size.cx, size.cy, SWP_NOZORDER);
  PostMessageW(window_, kReadOnOpen, 0, 0);
}

// The map takes what the dialog grows by; the description grows in width
// and stays at the bottom; the buttons stay at the right, Close in the
// corner.
void CartridgeToolsDialog::Layout() {
  if (layout_.empty()) return;
  RECT client{};
  GetClientRect(window_, &client);
  const int dx = client.right - templateClient_.cx;
  const int dy = client.bottom - templateClient_.cy;
  RECT mapAt{};
  for (const Anchored& item : layout_) {
    if (item.control == map_) mapAt = item.at;
  }
  HDWP moves = BeginDeferWindowPos(static_cast<int>(layout_.size()));
  for (const Anchored& item : layout_) {
    RECT at = item.at;
    const int id = GetDlgCtrlID(item.control);
    if (item.control == map_) {
      at.right += dx;
      at.bottom += dy;
    } else if (id == IDC_TOOLS_INFO) {
      OffsetRect(&at, 0, dy);
      at.right += dx;
    } else if (at.left >= mapAt.right) {
      OffsetRect(&at, dx, id == IDCANCEL ? dy : 0);
    }
    if (moves) {
      moves = DeferWindowPos(moves, item.control, nullptr, at.left, at.top, at.right - at.left, at.bottom - at.top,
                             SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  if (moves) EndDeferWindowPos(moves);
  InvalidateRect(window_, nullptr, TRUE);
}

// Until the user chooses a size, the dialog grows to show the whole picture
// as far as the screen allows, and the rest scrolls.
void CartridgeToolsDialog::GrowToPicture() {
  if (userSize_ || !map_ || pictureWidth_ <= 0) return;
  RECT view{};
  GetClientRect(map_, &view);
  // The room the map has without its scroll bars.
  const bool horizontal = GetWindowLongPtrW(map_, GWL_STYLE) & WS_HSCROLL;
  const bool vertical = GetWindowLongPtrW(map_, GWL_STYLE) & WS_VSCROLL;
  const int roomX = view.right + (vertical ? GetSystemMetrics(SM_CXVSCROLL) : 0);
  const int roomY = view.bottom + (horizontal ? GetSystemMetrics(SM_CYHSCROLL) : 0);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  const RECT& work = monitor.rcWork;
  RECT outer{};
  GetWindowRect(window_, &outer);
  const int maxWidth = work.right - work.left;
  const int maxHeight = work.bottom - work.top;
  int width = outer.right - outer.left + std::max(0, pictureWidth_ - roomX);
  int height = outer.bottom - outer.top + std::max(0, pictureHeight_ - roomY);
  // What does not fit scrolls, and the other scroll bar takes room too.
  if (height > maxHeight) width += GetSystemMetrics(SM_CXVSCROLL);
  if (width > maxWidth) height += GetSystemMetrics(SM_CYHSCROLL);
  width = std::min(width, maxWidth);
  height = std::min(height, maxHeight);
  if (width <= outer.right - outer.left && height <= outer.bottom - outer.top) return;
  width = std::max<int>(width, outer.right - outer.left);
  height = std::max<int>(height, outer.bottom - outer.top);
  // Grown about its middle, kept on the screen.
  int left = (outer.left + outer.right - width) / 2;
  int top = (outer.top + outer.bottom - height) / 2;
  left = std::clamp<int>(left, work.left, work.right - width);
  top = std::clamp<int>(top, work.top, work.bottom - height);
  SetWindowPos(window_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK CartridgeToolsDialog::MapProc(HWND map, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CartridgeToolsDialog*>(GetWindowLongPtrW(map, GWLP_USERDATA));
  if (!self) return DefWindowProcW(map, message, wParam, lParam);
  switch (message) {
    case WM_PAINT:
      self->PaintMap();
      return 0;
    case WM_SIZE:
      self->UpdateScrollBars();
      return 0;
    case WM_HSCROLL:
      self->OnScroll(SB_HORZ, LOWORD(wParam));
      return 0;
    case WM_VSCROLL:
      self->OnScroll(SB_VERT, LOWORD(wParam));
      return 0;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      // Shift turns the wheel sideways.
      const int notches = GET_WHEEL_DELTA_WPARAM(wParam) * 3 / WHEEL_DELTA;
      const bool sideways = message == WM_MOUSEHWHEEL || (GET_KEYSTATE_WPARAM(wParam) & MK_SHIFT);
      if (sideways) {
        self->Scroll(SB_HORZ, self->scrollX_ + (message == WM_MOUSEHWHEEL ? notches : -notches) * kScrollLine);
      } else {
        self->Scroll(SB_VERT, self->scrollY_ - notches * kScrollLine);
      }
      return 0;
    }
    case WM_LBUTTONDOWN:
      SetFocus(map);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_KEYDOWN: {
      RECT view{};
      GetClientRect(map, &view);
      switch (wParam) {
        case VK_LEFT: self->Scroll(SB_HORZ, self->scrollX_ - kScrollLine); return 0;
        case VK_RIGHT: self->Scroll(SB_HORZ, self->scrollX_ + kScrollLine); return 0;
        case VK_UP: self->Scroll(SB_VERT, self->scrollY_ - kScrollLine); return 0;
        case VK_DOWN: self->Scroll(SB_VERT, self->scrollY_ + kScrollLine); return 0;
        case VK_PRIOR: self->Scroll(SB_VERT, self->scrollY_ - view.bottom); return 0;
        case VK_NEXT: self->Scroll(SB_VERT, self->scrollY_ + view.bottom); return 0;
        case VK_HOME: self->Scroll(SB_VERT, 0); return 0;
        case VK_END: self->Scroll(SB_VERT, self->pictureHeight_); return 0;
      }
      break;
    }
  }
  return DefWindowProcW(map, message, wParam, lParam);
}

void CartridgeToolsDialog::UpdateScrollBars() {
  if (!map_) return;
  // Showing one bar narrows the view, which may call for the other: twice.
  for (int pass = 0; pass < 2; ++pass) {
    RECT view{};
    GetClientRect(map_, &view);
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMax = std::max(0, pictureWidth_ - 1);
    info.nPage = static_cast<UINT>(view.right);
    scrollX_ = std::clamp(scrollX_, 0, std::max(0, pictureWidth_ - static_cast<int>(view.right)));
    info.nPos = scrollX_;
    SetScrollInfo(map_, SB_HORZ, &info, TRUE);
    info.nMax = std::max(0, pictureHeight_ - 1);
    info.nPage = static_cast<UINT>(view.bottom);
    scrollY_ = std::clamp(scrollY_, 0, std::max(0, pictureHeight_ - static_cast<int>(view.bottom)));
    info.nPos = scrollY_;
    SetScrollInfo(map_, SB_VERT, &info, TRUE);
  }
  InvalidateRect(map_, nullptr, TRUE);
}

void CartridgeToolsDialog::Scroll(int bar, int to) {
  if (!map_) return;
  RECT view{};
  GetClientRect(map_, &view);
  const int total = bar == SB_HORZ ? pictureWidth_ : pictureHeight_;
  const int page = bar == SB_HORZ ? view.right : view.bottom;
  to = std::clamp(to, 0, std::max(0, total - page));
  int& at = bar == SB_HORZ ? scrollX_ : scrollY_;
  if (to == at) return;
  at = to;
  SetScrollPos(map_, bar, at, TRUE);
  InvalidateRect(map_, nullptr, FALSE);
}

void CartridgeToolsDialog::OnScroll(int bar, int request) {
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  GetScrollInfo(map_, bar, &info);
  const int at = bar == SB_HORZ ? scrollX_ : scrollY_;
  const int page = static_cast<int>(info.nPage);
  switch (request) {
    case SB_LINELEFT: Scroll(bar, at - kScrollLine); break;
    case SB_LINERIGHT: Scroll(bar, at + kScrollLine); break;
    case SB_PAGELEFT: Scroll(bar, at - page); break;
    case SB_PAGERIGHT: Scroll(bar, at + page); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: Scroll(bar, info.nTrackPos); break;
    case SB_LEFT: Scroll(bar, 0); break;
    case SB_RIGHT: Scroll(bar, info.nMax); break;
  }
}

RECT CartridgeToolsDialog::PictureRect() const {
  if (pictureWidth_ <= 0 || pictureHeight_ <= 0) return RECT{0, 0, 0, 0};
  return RECT{-scrollX_, -scrollY_, pictureWidth_ - scrollX_, pictureHeight_ - scrollY_};
}

void CartridgeToolsDialog::PaintMap() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(map_, &paint);
  RECT view{};
  GetClientRect(map_, &view);
  const RECT at = PictureRect();
  // White round the picture, the picture itself at one pixel per pixel.
  HRGN around = CreateRectRgnIndirect(&view);
  HRGN picture = CreateRectRgnIndirect(&at);
  CombineRgn(around, around, picture, RGN_DIFF);
  FillRgn(dc, around, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  DeleteObject(picture);
  DeleteObject(around);
  if (!bgr_.empty()) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = pictureWidth_;
    info.bmiHeader.biHeight = -pictureHeight_;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    StretchDIBits(dc, at.left, at.top, pictureWidth_, pictureHeight_, 0, 0, pictureWidth_, pictureHeight_,
                  bgr_.data(), &info, DIB_RGB_COLORS, SRCCOPY);
  }
  EndPaint(map_, &paint);
}

void CartridgeToolsDialog::SetInfoText(std::string_view text) {
  SetDlgItemTextW(window_, IDC_TOOLS_INFO, WithCrLf(text).c_str());
}

void CartridgeToolsDialog::SetMapPicture(const console::MapPicture& picture) {
  pictureWidth_ = picture.width;
  pictureHeight_ = picture.height;
  scrollX_ = scrollY_ = 0;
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
  GrowToPicture();
  UpdateScrollBars();
}

void CartridgeToolsDialog::ShowMessage(const BuildMessage& message) { seams_.messageBox(window_, message); }

bool CartridgeToolsDialog::Confirm(const BuildMessage& question) { return seams_.confirm(window_, question); }

std::optional<app::FileDialogResult> CartridgeToolsDialog::RunFileDialog(const app::FileDialogRequest& request) {
  return seams_.fileDialog(window_, request);
}

app::CartridgeToolsView::EraseAnswer CartridgeToolsDialog::AskErase(const BuildMessage& question) {
  return seams_.askErase ? seams_.askErase(window_, question) : EraseBox(window_, question);
}

std::optional<std::string> CartridgeToolsDialog::ChooseFolder(std::string_view title, const std::string& initial) {
  return seams_.chooseFolder ? seams_.chooseFolder(window_, title, initial) : ChooseFolderBox(window_, title, initial);
}

std::optional<std::uint32_t> CartridgeToolsDialog::AskDumpSize(const std::vector<std::uint32_t>& sizes,
                                                                std::uint32_t preferred) {
  return seams_.askDumpSize ? seams_.askDumpSize(window_, sizes, preferred)
                            : DumpSizeBox(instance_, window_, sizes, preferred);
}

void CartridgeToolsDialog::ShowWork(std::string_view what) {
  if (status_) status_->SetWorkText(what);
}

void CartridgeToolsDialog::SetBusy(bool busy) {
  // Disabled, the dialog takes no input but still repaints while the
  // status windows let messages through; it comes back to the front after.
  if (busy && status_) status_->BeginDownload();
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
