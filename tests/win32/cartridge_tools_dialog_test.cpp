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
#include "win32/res/resource_ids.h"

namespace zorbly::win32 {
namespace {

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
  app::ToolResult ReadCartridge(app::CartridgeReport& report) override {
    calls.push_back("read");
    report.text = "cartridge: 32 MB flash\nsave: none\n";
    // A wide picture: 600 x 100, left half red, right half blue.
    report.picture.width = 600;
    report.picture.height = 100;
    report.picture.rgb.resize(600 * 100 * 3);
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 600; ++x) {
        std::uint8_t* p = &report.picture.rgb[(y * 600 + x) * 3];
        p[0] = x < 300 ? 255 : 0;
        p[2] = x < 300 ? 0 : 255;
      }
    }
    app::ToolResult result;
    result.ok = true;
    return result;
  }
  app::ToolResult DumpCartridge(const std::string& path) override { return Answer("dump " + path); }
  app::ToolResult VerifyCartridge(const std::string& path) override { return Answer("verify " + path); }
  app::ToolResult BackupSave(const std::string& path) override { return Answer("backup " + path); }
  app::ToolResult RestoreSave(const std::string& path) override { return Answer("restore " + path); }
  app::ToolResult VerifySave(const std::string& path) override { return Answer("save verify " + path); }
  app::ToolResult EraseSave(const std::string& beside) override { return Answer("erase " + beside); }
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
    dialog_ = std::make_unique<CartridgeToolsDialog>(GetModuleHandleW(nullptr), &tools_, "C:\\work\\console-save.sav",
                                                     std::move(seams), [this] { ++begun_; });
    window_ = dialog_->CreateModeless(nullptr);
    ASSERT_NE(window_, nullptr);
    Pump();
  }
  void TearDown() override {
    dialog_.reset();
    Pump();
  }
  void Click(int id) {
    SendMessageW(GetDlgItem(window_, id), BM_CLICK, 0, 0);
    Pump();
  }

  QuickTools tools_;
  std::unique_ptr<CartridgeToolsDialog> dialog_;
  HWND window_ = nullptr;
  std::vector<app::FileDialogRequest> requests_;
  std::deque<std::string> answers_;
  std::vector<std::string> messages_;
  std::vector<std::string> questions_;
  bool yes_ = true;
  int begun_ = 0;
};

TEST_F(CartridgeToolsDialogTest, OpensReadingTheCartridgeAndFitsItsMap) {
  Open();
  EXPECT_EQ(tools_.calls, std::vector<std::string>{"read"});
  wchar_t text[256] = {};
  GetDlgItemTextW(window_, IDC_TOOLS_INFO, text, 256);
  EXPECT_STREQ(text, L"cartridge: 32 MB flash\r\nsave: none\r\n");
  wchar_t caption[64] = {};
  GetWindowTextW(window_, caption, 64);
  EXPECT_STREQ(caption, L"Cartridge tools");

  // Scaled down to the frame's width, the shape kept, in the middle.
  RECT frame{};
  GetClientRect(GetDlgItem(window_, IDC_TOOLS_MAP), &frame);
  const RECT at = dialog_->PictureRect();
  EXPECT_EQ(at.left, 0);
  EXPECT_EQ(at.right, frame.right);
  EXPECT_NEAR(at.bottom - at.top, frame.right / 6, 1);
  EXPECT_NEAR(at.top, (frame.bottom - (at.bottom - at.top)) / 2, 1);

  // Drawn: red on the left, blue on the right.
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  HWND map = GetDlgItem(window_, IDC_TOOLS_MAP);
  HDC dc = GetDC(map);
  const int y = (at.top + at.bottom) / 2;
  const COLORREF left = GetPixel(dc, at.left + (at.right - at.left) / 4, y);
  const COLORREF right = GetPixel(dc, at.left + (at.right - at.left) * 3 / 4, y);
  ReleaseDC(map, dc);
  if (left != CLR_INVALID) {  // a hidden desktop may not keep pixels
    EXPECT_GT(GetRValue(left), 200);
    EXPECT_GT(GetBValue(right), 200);
  }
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
    EXPECT_EQ(messages_, std::vector<std::string>{c.call});
    EXPECT_TRUE(IsWindowEnabled(window_));
  }
  EXPECT_EQ(begun_, 1 + 5);  // the read on opening, then each tool

  // Erase asks first; No leaves the save alone.
  tools_.calls.clear();
  yes_ = false;
  Click(IDC_TOOLS_SAVE_ERASE);
  EXPECT_TRUE(tools_.calls.empty());
  ASSERT_EQ(questions_.size(), 2u);  // the restore's and the erase's
  yes_ = true;
  Click(IDC_TOOLS_SAVE_ERASE);
  EXPECT_EQ(tools_.calls, std::vector<std::string>{"erase C:\\work\\console-save.sav"});

  Click(IDCANCEL);
  EXPECT_TRUE(dialog_->ended());
}

}  // namespace
}  // namespace zorbly::win32
