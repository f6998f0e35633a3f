#include "win32/app/main_dialog.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <vector>

#include "win32/app/cartridge_tools_dialog.h"
#include "win32/app/file_dialog.h"
#include "win32/app/text_fit.h"
#include "win32/app/wide_text.h"
#include "win32/res/resource_ids.h"

namespace zorbly::win32 {

namespace {

std::wstring WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  return text;
}

}  // namespace

namespace {

// The user's documents: a program installed under Program Files can't
// write beside itself. The working folder when there is none.
std::string DocumentsFolder() {
  wchar_t path[MAX_PATH] = {};
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path)) &&
      path[0]) {
    return Narrow(path);
  }
  const DWORD length = GetCurrentDirectoryW(MAX_PATH, path);
  return length > 0 && length < MAX_PATH ? Narrow(path) : std::string(".");
}

}  // namespace

DialogSeams RealDialogs() {
  return DialogSeams{RunCommonFileDialog, ShowMessageBox, ConfirmBox};
}

MainDialog::MainDialog(HINSTANCE instance, app::MainWindowServices services, DialogSeams seams)
    : instance_(instance), services_(std::move(services)), seams_(std::move(seams)) {
  // Loaded with the dialog object, as 16-colour pictures. The buttons are
  // about 25 by 24 pixels: their icons take the 16x16 image, which the
  // button centres.
  appIcon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON, 32, 32, 0));
  addIcon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_ADD), IMAGE_ICON, 16, 16, 0));
  removeIcon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_REMOVE), IMAGE_ICON, 16, 16, 0));
  buildIcon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_BUILD), IMAGE_ICON, 16, 16, 0));
  presenter_ = std::make_unique<app::MainWindowPresenter>(*this, services_);
}

MainDialog::~MainDialog() {
  status_.reset();
  if (window_ && !modal_) DestroyWindow(window_);
  presenter_.reset();
  for (HICON icon : {appIcon_, addIcon_, removeIcon_, buildIcon_}) {
    if (icon) DestroyIcon(icon);
  }
}

void MainDialog::RunModal() {
  modal_ = true;
  DialogBoxParamW(instance_, MAKEINTRESOURCEW(IDD_MAIN), nullptr, Proc, reinterpret_cast<LPARAM>(this));
  window_ = nullptr;
}

HWND MainDialog::CreateModeless() {
  modal_ = false;
  return CreateDialogParamW(instance_, MAKEINTRESOURCEW(IDD_MAIN), nullptr, Proc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK MainDialog::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<MainDialog*>(GetWindowLongPtrW(window, DWLP_USER));
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<MainDialog*>(lParam);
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

// Files dropped on the list arrive at the list box, which accepts them;
// the dialog handles them. Del in the list removes the selected entry, as
// the remove button does.
LRESULT CALLBACK MainDialog::ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                      DWORD_PTR data) {
  if (message == WM_DROPFILES) {
    reinterpret_cast<MainDialog*>(data)->OnDropFiles(reinterpret_cast<HDROP>(wParam));
    return 0;
  }
  if (message == WM_KEYDOWN && wParam == VK_DELETE) {
    reinterpret_cast<MainDialog*>(data)->presenter_->OnRemove();
    return 0;
  }
  return DefSubclassProc(list, message, wParam, lParam);
}

// The up-down control is used without a buddy; it asks for the arrow keys
// itself, or the dialog manager takes them to move the focus.
LRESULT CALLBACK MainDialog::UpDownProc(HWND updown, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                        DWORD_PTR) {
  if (message == WM_GETDLGCODE) return DefSubclassProc(updown, message, wParam, lParam) | DLGC_WANTARROWS;
  return DefSubclassProc(updown, message, wParam, lParam);
}

INT_PTR MainDialog::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      Initialise();
      return TRUE;  // the focus goes to the first tab stop, the list
    case WM_COMMAND:
      return OnCommand(wParam) ? TRUE : FALSE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->idFrom == IDC_MOVE && header->code == UDN_DELTAPOS) {
        const auto* change = reinterpret_cast<const NMUPDOWN*>(lParam);
        SetWindowLongPtrW(window_, DWLP_MSGRESULT, presenter_->OnMoveDelta(change->iDelta));
        return TRUE;
      }
      return FALSE;
    }
    case WM_SYSCOMMAND:
      if (presenter_->OnSysCommand(static_cast<unsigned>(wParam & 0xFFF0))) {
        SetWindowLongPtrW(window_, DWLP_MSGRESULT, 0);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      presenter_->OnClose();
      return TRUE;
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<HDROP>(wParam));
      return TRUE;
    case WM_PAINT:
      if (IsIconic(window_)) {
        PaintIconic();
        return TRUE;
      }
      return FALSE;
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(appIcon_);
  }
  return FALSE;
}

void MainDialog::Initialise() {
  status_ = std::make_unique<win32::TransferStatus>(instance_, window_, seams_.messageBox);
  SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(appIcon_));
  SendMessageW(Control(IDC_ADD), BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(addIcon_));
  SendMessageW(Control(IDC_REMOVE), BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(removeIcon_));
  SendMessageW(Control(IDC_BUILD), BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(buildIcon_));
  SetWindowSubclass(Control(IDC_ROM_LIST), ListProc, 1, reinterpret_cast<DWORD_PTR>(this));
  SetWindowSubclass(Control(IDC_MOVE), UpDownProc, 1, 0);
  AddTooltips();
  // Before the panel is collapsed, while every control is in place.
  FitTexts(window_, 0, false);
  presenter_->Start();
  CentreOnScreen();
}

void MainDialog::AddTooltips() {
  tooltips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, instance_, nullptr);
  if (!tooltips_) return;
  const struct {
    int control;
    int text;
  } tips[] = {{IDC_ADD, IDS_TIP_ADD}, {IDC_REMOVE, IDS_TIP_REMOVE}, {IDC_BUILD, IDS_TIP_BUILD}};
  for (const auto& tip : tips) {
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(Control(tip.control));
    tool.hinst = instance_;
    tool.lpszText = MAKEINTRESOURCEW(tip.text);
    SendMessageW(tooltips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

// In the middle of the work area of the window's screen, moved left if
// need be so that the expanded window fits too.
void MainDialog::CentreOnScreen() {
  RECT outer{};
  GetWindowRect(window_, &outer);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor)) return;
  const RECT& work = monitor.rcWork;
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  const int fullWidth = presenter_->expanded() ? width : width * 2;
  int left = work.left + (work.right - work.left - width) / 2;
  if (left + fullWidth > work.right) left = work.right - fullWidth;
  if (left < work.left) left = work.left;
  int top = work.top + (work.bottom - work.top - height) / 2;
  if (top < work.top) top = work.top;
  SetWindowPos(window_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool MainDialog::OnCommand(WPARAM wParam) {
  // Enter: IDOK with notification 0. Swallowed, so it never ends the dialog.
  if (app::MainWindowPresenter::SwallowsCommand(wParam)) return true;
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  if (id == IDCANCEL) {
    // Escape: closes like the close box, settings included.
    presenter_->OnClose();
    return true;
  }
  if (id == IDC_ROM_LIST) {
    if (code == LBN_SELCHANGE) presenter_->OnSelectionChange();
    if (code == LBN_DBLCLK) presenter_->OnListDoubleClick();
    return true;
  }
  if (id == IDC_TITLE) {
    if (code == EN_KILLFOCUS) presenter_->OnTitleKillFocus();
    return true;
  }
  if (code != BN_CLICKED) return false;
  switch (id) {
    case IDC_ADD: presenter_->OnAddFiles(); return true;
    case IDC_REMOVE: presenter_->OnRemove(); return true;
    case IDC_SORT: presenter_->OnSort(); return true;
    case IDC_USE_SPLASH: presenter_->OnSplashCheck(); return true;
    case IDC_BUILD: presenter_->OnBuild(); return true;
    case IDC_CHOOSE_OUTPUT: presenter_->OnChooseOutput(); return true;
    case IDC_CHOOSE_SPLASH: presenter_->OnChooseSplash(); return true;
    case IDC_TOGGLE_PANEL: presenter_->OnToggleDetailPanel(); return true;
  }
  return false;
}

void MainDialog::OnDropFiles(HDROP drop) {
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  std::vector<std::string> paths;
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    std::wstring path(length + 1, L'\0');
    DragQueryFileW(drop, i, path.data(), length + 1);
    path.resize(length);
    paths.push_back(Narrow(path));
  }
  DragFinish(drop);
  presenter_->OnDropFiles(paths);
}

void MainDialog::PaintIconic() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window_, &paint);
  SendMessageW(window_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client;
  GetClientRect(window_, &client);
  const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
  DrawIcon(dc, x, y, appIcon_);
  EndPaint(window_, &paint);
}

void MainDialog::SetCaption(std::string_view text) { SetWindowTextW(window_, Widen(text).c_str()); }

std::string MainDialog::LoadResourceString(int id) {
  const wchar_t* text = nullptr;
  // Length 0 asks for a pointer into the resource itself.
  const int length = LoadStringW(instance_, static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&text), 0);
  if (length <= 0 || !text) return {};
  return Narrow(std::wstring_view(text, static_cast<std::size_t>(length)));
}

void MainDialog::AppendSystemMenuItem(unsigned commandId, std::string_view text, bool separatorBefore) {
  HMENU menu = GetSystemMenu(window_, FALSE);
  if (!menu) return;
  if (separatorBefore) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, commandId, Widen(text).c_str());
}

void MainDialog::SetSystemMenuCheck(unsigned commandId, bool checked) {
  if (HMENU menu = GetSystemMenu(window_, FALSE)) {
    CheckMenuItem(menu, commandId, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
  }
}

void MainDialog::RunCartridgeTools() {
  app::ConsoleTools* tools = services_.consoleTools ? services_.consoleTools(*status_) : nullptr;
  if (toolsKeepFolder_.empty()) toolsKeepFolder_ = DocumentsFolder();
  ToolsDialogSeams seams{seams_.fileDialog, seams_.messageBox, seams_.confirm, {}, {}};
  CartridgeToolsDialog dialog(instance_, tools, toolsKeepFolder_, std::move(seams), status_.get(), toolsSize_);
  dialog.RunModal(window_);
  toolsKeepFolder_ = dialog.presenter().keepFolder();
  // The next opening in this run comes back at the size the user chose.
  if (dialog.userSize()) toolsSize_ = dialog.userSize();
}

void MainDialog::SetText(app::ControlId id, std::string_view text) {
  SetWindowTextW(Control(id), Widen(text).c_str());
}

std::string MainDialog::GetText(app::ControlId id, std::size_t maxChars) {
  std::wstring text = WindowText(Control(id));
  if (text.size() > maxChars) text.resize(maxChars);
  return Narrow(text);
}

void MainDialog::SetTextLimit(app::ControlId id, std::size_t maxChars) {
  SendMessageW(Control(id), EM_LIMITTEXT, maxChars, 0);
}

void MainDialog::SetChecked(app::ControlId id, bool checked) {
  CheckDlgButton(window_, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

bool MainDialog::IsChecked(app::ControlId id) { return IsDlgButtonChecked(window_, id) == BST_CHECKED; }

void MainDialog::SetEnabled(app::ControlId id, bool enabled) { EnableWindow(Control(id), enabled); }

void MainDialog::SetReadOnly(app::ControlId id, bool readOnly) {
  SendMessageW(Control(id), EM_SETREADONLY, readOnly, 0);
}

void MainDialog::SetVisible(app::ControlId id, bool visible) {
  ShowWindow(Control(id), visible ? SW_SHOWNA : SW_HIDE);
}

void MainDialog::SetFocus(app::ControlId id) {
  SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Control(id)), TRUE);
}

int MainDialog::ListCount() { return static_cast<int>(SendMessageW(Control(IDC_ROM_LIST), LB_GETCOUNT, 0, 0)); }

int MainDialog::ListInsert(int index, std::string_view text, std::uintptr_t data) {
  HWND list = Control(IDC_ROM_LIST);
  const std::wstring wide = Widen(text);
  const auto at = static_cast<int>(
      SendMessageW(list, LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(wide.c_str())));
  if (at >= 0) SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(data));
  return at;
}

void MainDialog::ListDelete(int index) {
  SendMessageW(Control(IDC_ROM_LIST), LB_DELETESTRING, static_cast<WPARAM>(index), 0);
}

void MainDialog::ListClear() { SendMessageW(Control(IDC_ROM_LIST), LB_RESETCONTENT, 0, 0); }

std::uintptr_t MainDialog::ListItemData(int index) {
  const LRESULT data = SendMessageW(Control(IDC_ROM_LIST), LB_GETITEMDATA, static_cast<WPARAM>(index), 0);
  return data == LB_ERR ? 0 : static_cast<std::uintptr_t>(data);
}

int MainDialog::ListSelection() {
  const LRESULT index = SendMessageW(Control(IDC_ROM_LIST), LB_GETCURSEL, 0, 0);
  return index == LB_ERR ? -1 : static_cast<int>(index);
}

void MainDialog::ListSelect(int index) {
  SendMessageW(Control(IDC_ROM_LIST), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void MainDialog::ShowMessage(const BuildMessage& message) { seams_.messageBox(window_, message); }

bool MainDialog::AskYesNo(const BuildMessage& question) { return seams_.confirm(window_, question); }

std::optional<app::FileDialogResult> MainDialog::RunFileDialog(const app::FileDialogRequest& request) {
  return seams_.fileDialog(window_, request);
}

int MainDialog::WindowWidth() {
  RECT outer{};
  GetWindowRect(window_, &outer);
  return outer.right - outer.left;
}

void MainDialog::SetWindowWidth(int width) {
  RECT outer{};
  GetWindowRect(window_, &outer);
  MoveWindow(window_, outer.left, outer.top, width, outer.bottom - outer.top, TRUE);
}

void MainDialog::SetBusy(bool busy) {
  // Disabled, the window takes no input but still repaints while the
  // status windows let messages through.
  if (busy) {
    focusBeforeBusy_ = GetFocus();
    EnableWindow(window_, FALSE);
    status_->BeginDownload();
  } else {
    EnableWindow(window_, TRUE);
    SetForegroundWindow(window_);
    if (focusBeforeBusy_ && IsChild(window_, focusBeforeBusy_) && IsWindowEnabled(focusBeforeBusy_)) {
      SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focusBeforeBusy_), TRUE);
    }
    focusBeforeBusy_ = nullptr;
  }
}

cable::DownloadStatus& MainDialog::StatusWindows() { return *status_; }

void MainDialog::EndDialog() {
  ended_ = true;
  if (modal_) {
    ::EndDialog(window_, 0);
  } else {
    ShowWindow(window_, SW_HIDE);
  }
}

}  // namespace zorbly::win32
