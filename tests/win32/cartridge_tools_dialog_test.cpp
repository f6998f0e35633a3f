// Drives the real cartridge-tools dialog (its template and Win32 code)
// through window messages, with tools that answer at once and the file
// dialogs and message boxes answered by the test.
#include <windows.h>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "win32/app/cartridge_tools_dialog.h"
#include "win32/app/wide_text.h"
#include "win32/status/transfer_status.h"
#include "win32/res/resource_ids.h"

namespace zorbly::win32 {
namespace {

std::wstring TextOf(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

void Pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

class QuickTools : public app::ConsoleTools {
 public:
  std::vector<std::string> calls;
  std::function<void()> during;

  app::ToolResult Answer(const std::string& call) {
    calls.push_back(call);
    if (during) during();
    app::ToolResult result;
    result.ok = true;
    result.messages.push_back({call, "Zorbly for Quellcord", MessageIcon::kInformation});
    return result;
  }
  std::string text = "cartridge: 32 MB flash\nsave: none\n";
  int width = 600;
  int height = 100;

  app::ToolResult ReadCartridge(app::CartridgeReport& report) override {
    calls.push_back("read");
    report.text = text;
    report.capacity = 0x2000000;
    // Left half red, right half blue.
    report.picture.width = width;
    report.picture.height = height;
    report.picture.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = &report.picture.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        p[0] = x < width / 2 ? 255 : 0;
        p[2] = x < width / 2 ? 0 : 255;
      }
    }
    app::ToolResult result;
    result.ok = true;
    return result;
  }
  app::ToolResult DumpCartridge(const std::string& path, std::optional<std::uint32_t>) override {
    return Answer("dump " + path);
  }
  app::ToolResult VerifyCartridge(const std::string& path) override { return Answer("verify " + path); }
  app::ToolResult BackupSave(const std::string& path) override { return Answer("backup " + path); }
  app::ToolResult RestoreSave(const std::string& path) override { return Answer("restore " + path); }
  app::ToolResult VerifySave(const std::string& path) override { return Answer("save verify " + path); }
  std::optional<std::string> CheckSaveFile(const std::string&) override { return std::nullopt; }
  app::ToolResult EraseSave(const std::string& folder) override { return Answer("erase " + folder); }
  std::string EraseCopyPath(const std::string& folder) override { return folder + "\\console-save-before-erase.sav"; }
};

class CartridgeToolsDialogTest : public ::testing::Test {
 protected:
  void Open() {
    ToolsDialogSeams seams;
    seams.fileDialog = [this](HWND owner, const app::FileDialogRequest& request)
        -> std::optional<app::FileDialogResult> {
      EXPECT_EQ(owner, window_);
      requests_.push_back(request);
      if (answers_.empty()) return std::nullopt;
      std::string path = answers_.front();
      answers_.pop_front();
      return app::FileDialogResult{path, "", {}};
    };
    seams.messageBox = [this](HWND owner, const BuildMessage& message) {
      EXPECT_EQ(owner, window_);
      messages_.push_back(message.text);
    };
    seams.confirm = [this](HWND, const BuildMessage& question) {
      questions_.push_back(question.text);
      return yes_;
    };
    seams.askErase = [this](HWND, const BuildMessage& question) {
      questions_.push_back(question.text);
      return yes_ ? app::CartridgeToolsView::EraseAnswer::kErase : app::CartridgeToolsView::EraseAnswer::kStop;
    };
    main_ = CreateWindowExW(0, L"STATIC", L"main", WS_POPUP | WS_VISIBLE, 0, 0, 640, 400, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    status_ = std::make_unique<TransferStatus>(GetModuleHandleW(nullptr), main_,
                                               [this](HWND owner, const BuildMessage&) { boxOwners_.push_back(owner); });
    dialog_ = std::make_unique<CartridgeToolsDialog>(GetModuleHandleW(nullptr), &tools_, "C:\\work",
                                                     std::move(seams), status_.get(), size);
    window_ = dialog_->CreateModeless(main_);
    ASSERT_NE(window_, nullptr);
    Pump();
  }
  void Close() {
    dialog_.reset();
    Pump();
  }
  void TearDown() override {
    Close();
    status_.reset();
    DestroyWindow(main_);
  }
  RECT Inside(int id) {
    RECT at{};
    GetWindowRect(GetDlgItem(window_, id), &at);
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&at), 2);
    return at;
  }
  // The map's pixel at a point of the picture, or CLR_INVALID where a
  // hidden desktop keeps none.
  COLORREF MapPixel(int x, int y) {
    HWND map = GetDlgItem(window_, IDC_TOOLS_MAP);
    RedrawWindow(map, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    const RECT at = dialog_->PictureRect();
    HDC dc = GetDC(map);
    const COLORREF colour = GetPixel(dc, at.left + x, at.top + y);
    ReleaseDC(map, dc);
    return colour;
  }
  void Click(int id) {
    SendMessageW(GetDlgItem(window_, id), BM_CLICK, 0, 0);
    Pump();
  }

  QuickTools tools_;
  HWND main_ = nullptr;
  std::unique_ptr<TransferStatus> status_;
  std::vector<HWND> boxOwners_;
  std::unique_ptr<CartridgeToolsDialog> dialog_;
  std::optional<SIZE> size;  // the size to open at
  HWND window_ = nullptr;
  std::vector<app::FileDialogRequest> requests_;
  std::deque<std::string> answers_;
  std::vector<std::string> messages_;
  std::vector<std::string> questions_;
  bool yes_ = true;
};

TEST_F(CartridgeToolsDialogTest, OpensReadingTheCartridgeAndShowsItsMapAtItsOwnSize) {
  Open();
  EXPECT_EQ(tools_.calls, std::vector<std::string>{"read"});
  wchar_t text[256] = {};
  GetDlgItemTextW(window_, IDC_TOOLS_INFO, text, 256);
  EXPECT_STREQ(text, L"cartridge: 32 MB flash\r\nsave: none\r\n");
  EXPECT_EQ(Narrow(TextOf(window_)), kOwnCaption);

  // One pixel per pixel, from the corner; the dialog grew to show it whole.
  const RECT at = dialog_->PictureRect();
  EXPECT_EQ(at.left, 0);
  EXPECT_EQ(at.top, 0);
  EXPECT_EQ(at.right, 600);
  EXPECT_EQ(at.bottom, 100);
  RECT view{};
  GetClientRect(GetDlgItem(window_, IDC_TOOLS_MAP), &view);
  EXPECT_GE(view.right, 600);
  const COLORREF left = MapPixel(150, 50);
  const COLORREF right = MapPixel(450, 50);
  if (left != CLR_INVALID) {
    EXPECT_GT(GetRValue(left), 200);
    EXPECT_GT(GetBValue(right), 200);
  }
}

// A picture larger than the screen: the dialog stays on the screen and the
// map scrolls, by its bars, the keys and the wheel.
TEST_F(CartridgeToolsDialogTest, ALargeMapScrolls) {
  tools_.width = 3000;
  tools_.height = 2500;
  Open();
  RECT outer{};
  GetWindowRect(window_, &outer);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
  EXPECT_GE(outer.left, monitor.rcWork.left);
  EXPECT_LE(outer.right, monitor.rcWork.right);
  EXPECT_LE(outer.bottom, monitor.rcWork.bottom);

  HWND map = GetDlgItem(window_, IDC_TOOLS_MAP);
  RECT view{};
  GetClientRect(map, &view);
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(map, SB_VERT, &info));
  EXPECT_EQ(info.nMax, 2499);
  EXPECT_EQ(static_cast<int>(info.nPage), view.bottom);

  SendMessageW(map, WM_VSCROLL, SB_PAGEDOWN, 0);
  EXPECT_EQ(dialog_->PictureRect().top, -view.bottom);
  SendMessageW(map, WM_KEYDOWN, VK_END, 0);
  EXPECT_EQ(dialog_->PictureRect().bottom, view.bottom);  // the last row at the bottom
  SendMessageW(map, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
  EXPECT_GT(dialog_->PictureRect().bottom, view.bottom);
  SendMessageW(map, WM_HSCROLL, SB_RIGHT, 0);
  EXPECT_EQ(dialog_->PictureRect().right, view.right);
  SendMessageW(map, WM_KEYDOWN, VK_LEFT, 0);
  EXPECT_GT(dialog_->PictureRect().right, view.right);
}

// The description's columns line up in a fixed-width font, and a long line
// scrolls rather than wrapping.
TEST_F(CartridgeToolsDialogTest, DescriptionIsInAFixedWidthFontWithoutWrapping) {
  tools_.text = "0x08000000  KORVATINE     KRVE  01     0        complement good  " + std::string(120, 'x') +
                "  3.5 MB\n0x08380000  (erased)\n";
  Open();
  HWND info = GetDlgItem(window_, IDC_TOOLS_INFO);
  HDC dc = GetDC(info);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(info, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SIZE narrow{}, wide{};
  GetTextExtentPoint32W(dc, L"iiii", 4, &narrow);
  GetTextExtentPoint32W(dc, L"MMMM", 4, &wide);
  SelectObject(dc, old);
  ReleaseDC(info, dc);
  EXPECT_EQ(metrics.tmPitchAndFamily & TMPF_FIXED_PITCH, 0);  // set means variable pitch
  EXPECT_EQ(narrow.cx, wide.cx);
  EXPECT_EQ(SendMessageW(info, EM_GETLINECOUNT, 0, 0), 3);  // two lines and the empty last
}

// The dialog resizes: the map takes the room, the buttons stay at the
// right and Close in the corner; the size the user chose is kept for the
// next opening.
TEST_F(CartridgeToolsDialogTest, ResizingMovesTheControlsAndTheSizeIsKept) {
  Open();
  const RECT map = Inside(IDC_TOOLS_MAP);
  const RECT read = Inside(IDC_TOOLS_READ);
  const RECT close = Inside(IDCANCEL);
  const RECT info = Inside(IDC_TOOLS_INFO);
  RECT outer{};
  GetWindowRect(window_, &outer);
  SendMessageW(window_, WM_ENTERSIZEMOVE, 0, 0);
  RECT drag{outer.left, outer.top, outer.right + 80, outer.bottom + 60};
  SendMessageW(window_, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&drag));
  SetWindowPos(window_, nullptr, 0, 0, drag.right - drag.left, drag.bottom - drag.top, SWP_NOMOVE | SWP_NOZORDER);
  SendMessageW(window_, WM_EXITSIZEMOVE, 0, 0);
  Pump();
  EXPECT_EQ(Inside(IDC_TOOLS_MAP).right - Inside(IDC_TOOLS_MAP).left, map.right - map.left + 80);
  EXPECT_EQ(Inside(IDC_TOOLS_MAP).bottom - Inside(IDC_TOOLS_MAP).top, map.bottom - map.top + 60);
  EXPECT_EQ(Inside(IDC_TOOLS_READ).left, read.left + 80);
  EXPECT_EQ(Inside(IDC_TOOLS_READ).top, read.top);
  EXPECT_EQ(Inside(IDCANCEL).left, close.left + 80);
  EXPECT_EQ(Inside(IDCANCEL).top, close.top + 60);
  EXPECT_EQ(Inside(IDC_TOOLS_INFO).top, info.top + 60);
  ASSERT_TRUE(dialog_->userSize());
  const SIZE kept = *dialog_->userSize();
  EXPECT_EQ(kept.cx, drag.right - drag.left);

  Close();
  size = kept;
  Open();
  GetWindowRect(window_, &outer);
  EXPECT_EQ(outer.right - outer.left, kept.cx);
  EXPECT_EQ(outer.bottom - outer.top, kept.cy);
}

// While the dialog is up, the status windows and boxes of its tools are its
// own, so the main window never comes between; then they go back.
TEST_F(CartridgeToolsDialogTest, ItsToolsStatusWindowsAreItsOwn) {
  Open();
  HWND waitingOwner = nullptr;
  HWND progressOwner = nullptr;
  tools_.during = [&] {
    status_->ShowWaiting();
    status_->ShowProgress();
    waitingOwner = GetWindow(status_->waitingWindow(), GW_OWNER);
    progressOwner = GetWindow(status_->progressWindow(), GW_OWNER);
    status_->ShowMessage({"Could not find Quellcord USB !!", "Zorbly for Quellcord", MessageIcon::kError});
    status_->RemoveWaiting();
    status_->RemoveProgress();
  };
  answers_.push_back("C:\\f");
  Click(IDC_TOOLS_SAVE_BACKUP);
  EXPECT_EQ(waitingOwner, window_);
  EXPECT_EQ(progressOwner, window_);
  EXPECT_EQ(boxOwners_, std::vector<HWND>{window_});

  // A Cancel pressed in one tool is forgotten by the next.
  tools_.during = [&] {
    status_->ShowProgress();
    PostMessageW(GetDlgItem(status_->progressWindow(), IDCANCEL), BM_CLICK, 0, 0);
    EXPECT_TRUE(status_->CancelRequested());
    status_->RemoveProgress();
  };
  answers_.push_back("C:\\f");
  Click(IDC_TOOLS_SAVE_VERIFY);
  tools_.during = [&] { EXPECT_FALSE(status_->CancelRequested()); };
  answers_.push_back("C:\\f");
  Click(IDC_TOOLS_SAVE_VERIFY);

  Close();
  status_->ShowProgress();
  EXPECT_EQ(GetWindow(status_->progressWindow(), GW_OWNER), main_);
}

TEST_F(CartridgeToolsDialogTest, ButtonsRunTheirToolsWithTheDialogDisabled) {
  Open();
  tools_.during = [&] { EXPECT_FALSE(IsWindowEnabled(window_)); };
  const struct {
    int id;
    const char* call;
  } cases[] = {{IDC_TOOLS_DUMP, "dump C:\\f"},        {IDC_TOOLS_VERIFY, "verify C:\\f"},
               {IDC_TOOLS_SAVE_BACKUP, "backup C:\\f"}, {IDC_TOOLS_SAVE_RESTORE, "restore C:\\f"},
               {IDC_TOOLS_SAVE_VERIFY, "save verify C:\\f"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    tools_.calls.clear();
    messages_.clear();
    answers_.push_back("C:\\f");
    Click(c.id);
    EXPECT_EQ(tools_.calls, std::vector<std::string>{c.call});
    std::string shown = c.call;  // as a box of ours: a capital first
    shown[0] = static_cast<char>(shown[0] - 'a' + 'A');
    EXPECT_EQ(messages_, std::vector<std::string>{shown});
    EXPECT_TRUE(IsWindowEnabled(window_));
  }

  // Erase asks first; No leaves the save alone.
  tools_.calls.clear();
  yes_ = false;
  Click(IDC_TOOLS_SAVE_ERASE);
  EXPECT_TRUE(tools_.calls.empty());
  ASSERT_EQ(questions_.size(), 2u);  // the restore's and the erase's
  yes_ = true;
  Click(IDC_TOOLS_SAVE_ERASE);
  EXPECT_EQ(tools_.calls, std::vector<std::string>{"erase C:\\work"});

  Click(IDCANCEL);
  EXPECT_TRUE(dialog_->ended());
}

}  // namespace
}  // namespace zorbly::win32
