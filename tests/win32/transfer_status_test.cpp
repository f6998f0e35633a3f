// The waiting and progress windows: one window each at most, gone when
// removed or closed, and a Cancel that the download sees.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <vector>

#include "win32/app/text_fit.h"
#include "win32/app/wide_text.h"
#include "win32/res/resource_ids.h"
#include "win32/status/transfer_status.h"

namespace zorbly::win32 {
namespace {

std::wstring TextOf(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

class TransferStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_ = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 600, 400, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(owner_, nullptr);
    status_ = std::make_unique<TransferStatus>(GetModuleHandleW(nullptr), owner_,
                                               [this](HWND owner, const BuildMessage& message) {
                                                 boxOwners_.push_back(owner);
                                                 messages_.push_back(message);
                                               });
  }
  void TearDown() override {
    status_.reset();
    DestroyWindow(owner_);
  }

  HWND owner_ = nullptr;
  std::unique_ptr<TransferStatus> status_;
  std::vector<BuildMessage> messages_;
  std::vector<HWND> boxOwners_;
};

// Each text of the window shows whole, and the progress line's three
// parts stand side by side inside the window.
void ExpectTextsWhole(HWND window) {
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT client{};
    GetClientRect(child, &client);
    EXPECT_LE(TextWidthNeeded(child), client.right) << Narrow(TextOf(child));
  }
  HWND label = GetDlgItem(window, IDC_PROGRESS_LABEL);
  if (!label) return;
  const RECT l = RectInParent(label);
  const RECT p = RectInParent(GetDlgItem(window, IDC_PROGRESS_PERCENT));
  const RECT s = RectInParent(GetDlgItem(window, IDC_PROGRESS_SIGN));
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_GE(l.left, 0);
  EXPECT_LE(l.right, p.left);
  EXPECT_LE(p.right, s.left);
  EXPECT_LE(s.right, client.right);
}

TEST_F(TransferStatusTest, ShowTwiceMakesOneWindowAndRemoveDestroysIt) {
  status_->ShowWaiting();
  HWND waiting = status_->waitingWindow();
  ASSERT_NE(waiting, nullptr);
  EXPECT_TRUE(IsWindowVisible(waiting));
  EXPECT_EQ(TextOf(waiting), L"Waiting for Connection...");
  EXPECT_EQ(GetWindow(waiting, GW_OWNER), owner_);
  status_->ShowWaiting();
  EXPECT_EQ(status_->waitingWindow(), waiting);

  status_->RemoveWaiting();
  EXPECT_EQ(status_->waitingWindow(), nullptr);
  EXPECT_FALSE(IsWindow(waiting));
  status_->RemoveWaiting();  // not shown: nothing happens
  status_->ShowWaiting();
  EXPECT_NE(status_->waitingWindow(), nullptr);
}

TEST_F(TransferStatusTest, ProgressWindowShowsTheBarAndTheNumber) {
  status_->ShowProgress();
  HWND progress = status_->progressWindow();
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(TextOf(progress), L"File Transfer Progress...");
  EXPECT_EQ(TextOf(GetDlgItem(progress, IDC_PROGRESS_LABEL)), L"DownLoading...");
  EXPECT_EQ(TextOf(GetDlgItem(progress, IDC_PROGRESS_PERCENT)), L"0");
  EXPECT_EQ(TextOf(GetDlgItem(progress, IDC_PROGRESS_SIGN)), L"%");
  EXPECT_EQ(TextOf(GetDlgItem(progress, IDCANCEL)), L"Cancel");
  HWND bar = GetDlgItem(progress, IDC_PROGRESS_BAR);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 0);

  status_->SetProgressRange(0, 100);
  status_->SetProgressPosition(3, "  3");
  EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 100);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 3);
  EXPECT_EQ(TextOf(GetDlgItem(progress, IDC_PROGRESS_PERCENT)), L"  3");
  status_->RemoveProgress();
  EXPECT_EQ(status_->progressWindow(), nullptr);
  status_->SetProgressPosition(50, " 50");  // no window: ignored
}

TEST_F(TransferStatusTest, CancelButtonIsSeenByTheDownload) {
  status_->BeginDownload();
  status_->ShowProgress();
  EXPECT_FALSE(status_->CancelRequested());
  PostMessageW(GetDlgItem(status_->progressWindow(), IDCANCEL), BM_CLICK, 0, 0);
  EXPECT_TRUE(status_->CancelRequested());
  EXPECT_NE(status_->progressWindow(), nullptr);  // the download removes it
  status_->BeginDownload();
  EXPECT_FALSE(status_->CancelRequested());
}

TEST_F(TransferStatusTest, CloseBoxDestroysTheWindowAndClearsItsPointer) {
  status_->BeginDownload();
  status_->ShowWaiting();
  HWND waiting = status_->waitingWindow();
  PostMessageW(waiting, WM_CLOSE, 0, 0);
  EXPECT_TRUE(status_->CancelRequested());
  EXPECT_EQ(status_->waitingWindow(), nullptr);
  EXPECT_FALSE(IsWindow(waiting));
  status_->ShowWaiting();  // a fresh one
  EXPECT_NE(status_->waitingWindow(), nullptr);
}

TEST_F(TransferStatusTest, MessagesGoToTheOwner) {
  const BuildMessage message{"Output size is too big, so truncated !!", "Zorbly for Quellcord", MessageIcon::kNone};
  status_->ShowMessage(message);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], message);
  EXPECT_EQ(boxOwners_, std::vector<HWND>{owner_});
}

// The window that started the work (the tools dialog) owns the status
// windows and boxes shown meanwhile, so nothing else of the program comes
// between them; afterwards its owner takes them back.
TEST_F(TransferStatusTest, TheWindowThatStartsTheWorkOwnsItsWindowsAndBoxes) {
  HWND tools = CreateWindowExW(0, L"STATIC", L"tools", WS_POPUP | WS_VISIBLE, 50, 50, 300, 200, owner_, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(status_->SetOwner(tools), owner_);
  status_->ShowWaiting();
  status_->ShowProgress();
  status_->ShowMessage({"Backed up.", "Zorbly", MessageIcon::kInformation});
  EXPECT_EQ(GetWindow(status_->waitingWindow(), GW_OWNER), tools);
  EXPECT_EQ(GetWindow(status_->progressWindow(), GW_OWNER), tools);
  EXPECT_EQ(boxOwners_, std::vector<HWND>{tools});
  status_->RemoveWaiting();
  status_->RemoveProgress();

  EXPECT_EQ(status_->SetOwner(owner_), tools);
  DestroyWindow(tools);
  status_->ShowProgress();
  EXPECT_EQ(GetWindow(status_->progressWindow(), GW_OWNER), owner_);
}

// A tool says what it does where the download says "DownLoading..." and
// "Waiting for Connection..."; the next download has its own texts again.
TEST_F(TransferStatusTest, WorkTextStandsInForTheDownloadsTextsUntilTheNextDownload) {
  status_->SetWorkText("Reading the cartridge...");
  status_->ShowWaiting();
  status_->ShowProgress();
  HWND waiting = status_->waitingWindow();
  HWND progress = status_->progressWindow();
  EXPECT_EQ(TextOf(waiting), L"Reading the cartridge...");
  EXPECT_EQ(TextOf(GetDlgItem(progress, IDC_PROGRESS_LABEL)), L"Reading the cartridge...");
  ExpectTextsWhole(progress);

  status_->SetWorkText("Writing the save to the console...");  // the windows up follow
  EXPECT_EQ(TextOf(GetDlgItem(progress, IDC_PROGRESS_LABEL)), L"Writing the save to the console...");
  ExpectTextsWhole(progress);

  status_->BeginDownload();
  EXPECT_EQ(TextOf(waiting), L"Waiting for Connection...");
  EXPECT_EQ(TextOf(GetDlgItem(progress, IDC_PROGRESS_LABEL)), L"DownLoading...");
}

// Where the work can't stop, Cancel is greyed out, and Escape and the close
// box are not taken either; the windows shown later follow.
TEST_F(TransferStatusTest, GreyedCancelIsNotTakenByAnyWay) {
  status_->BeginDownload();
  status_->ShowProgress();
  HWND progress = status_->progressWindow();
  HWND cancel = GetDlgItem(progress, IDCANCEL);
  status_->SetCancelAllowed(false);
  EXPECT_FALSE(IsWindowEnabled(cancel));
  EXPECT_TRUE(GetMenuState(GetSystemMenu(progress, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED);
  status_->ShowWaiting();
  HWND waiting = status_->waitingWindow();
  PostMessageW(cancel, BM_CLICK, 0, 0);
  PostMessageW(progress, WM_COMMAND, IDCANCEL, 0);  // Escape
  PostMessageW(progress, WM_CLOSE, 0, 0);
  PostMessageW(waiting, WM_CLOSE, 0, 0);
  EXPECT_FALSE(status_->CancelRequested());
  EXPECT_EQ(status_->progressWindow(), progress);
  EXPECT_EQ(status_->waitingWindow(), waiting);

  status_->SetCancelAllowed(true);
  EXPECT_TRUE(IsWindowEnabled(cancel));
  PostMessageW(cancel, BM_CLICK, 0, 0);
  EXPECT_TRUE(status_->CancelRequested());
  EXPECT_FALSE(IsWindowEnabled(cancel));  // seen
}

// A console tool's phases: each one's text and Cancel, the bar over all of
// them, and the window gone when the work ends.
TEST_F(TransferStatusTest, ToolPhasesShowTheirTextProgressAndCancel) {
  console::ToolStatus& tool = *status_;
  status_->BeginDownload();
  tool.BeginPhase(console::ToolPhase::kWrite, "Writing the save...", true);
  HWND progress = status_->progressWindow();
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(TextOf(GetDlgItem(progress, IDC_PROGRESS_LABEL)), L"Writing the save...");
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(progress, IDCANCEL)));
  tool.Progress(3 * 65536, 4 * 65536);
  EXPECT_EQ(TextOf(GetDlgItem(progress, IDC_PROGRESS_PERCENT)), L" 75");
  EXPECT_EQ(SendDlgItemMessageW(progress, IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0), 75);

  tool.BeginPhase(console::ToolPhase::kWrite, "Putting the save back as it was...", false);
  EXPECT_EQ(status_->progressWindow(), progress);  // one window through the phases
  EXPECT_EQ(TextOf(GetDlgItem(progress, IDC_PROGRESS_LABEL)), L"Putting the save back as it was...");
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(progress, IDCANCEL)));
  ExpectTextsWhole(progress);

  tool.EndWork();
  EXPECT_EQ(status_->progressWindow(), nullptr);
}

// The templates' texts show whole in whatever font the system has under
// the templates' font name.
TEST_F(TransferStatusTest, TemplateTextsShowWhole) {
  status_->ShowWaiting();
  status_->ShowProgress();
  ExpectTextsWhole(status_->waitingWindow());
  ExpectTextsWhole(status_->progressWindow());
}

TEST(StatusTemplates, UnusedCrcWindowIsInTheResources) {
  EXPECT_NE(FindResourceW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_CRC_WAIT), MAKEINTRESOURCEW(5)), nullptr);
}

}  // namespace
}  // namespace zorbly::win32
