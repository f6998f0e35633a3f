// The waiting and progress windows: one window each at most, gone when
// removed or closed, and a Cancel that the download sees.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <vector>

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
                                                 EXPECT_EQ(owner, owner_);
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
};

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
}

TEST(StatusTemplates, UnusedCrcWindowIsInTheResources) {
  EXPECT_NE(FindResourceW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_CRC_WAIT), MAKEINTRESOURCEW(5)), nullptr);
}

}  // namespace
}  // namespace zorbly::win32
