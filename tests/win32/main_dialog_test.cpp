// Drives the real main dialog (template 102 and its Win32 code) through
// window messages, with the presenter on an in-memory file system and the
// file dialogs and message boxes answered by the test.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/io/memory_file_system.h"
#include "core/settings/ini_file_settings_store.h"
#include "win32/app/main_dialog.h"
#include "win32/app/text_fit.h"
#include "win32/app/wide_text.h"
#include "win32/res/resource_ids.h"

namespace zorbly::win32 {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr char kIni[] = "C:\\work\\zorbly.ini";

std::string InesRom(std::size_t dataBytes, char fill) {
  std::string rom("NES\x1a", 4);
  rom.append(12, '\0');
  rom.append(dataBytes, fill);
  return rom;
}

std::wstring TextOf(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}

// Lets posted and sent messages (focus changes, repaints) run.
void Pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

class MainDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_.SetFile("C:\\roms\\Beta.nes", InesRom(24576, 'b'));
    fs_.SetFile("C:\\roms\\Alpha.nes", InesRom(40960, 'a'));
    fs_.SetFile("C:\\roms\\Gamma.nes", InesRom(8192, 'g'));
  }
  void TearDown() override {
    dialog_.reset();
    Pump();
  }

  void Open() {
    app::MainWindowServices services;
    services.fs = &fs_;
    services.openSettings = [this](const std::string& path) {
      return std::make_unique<IniFileSettingsStore>(fs_, path);
    };
    services.fullPath = [](std::string_view name) { return "C:\\work\\" + std::string(name); };
    DialogSeams seams;
    seams.fileDialog = [this](HWND owner, const app::FileDialogRequest& request)
        -> std::optional<app::FileDialogResult> {
      EXPECT_EQ(owner, window_);
      fileRequests_.push_back(request);
      if (fileAnswers_.empty()) return std::nullopt;
      auto answer = fileAnswers_.front();
      fileAnswers_.pop_front();
      return answer;
    };
    seams.messageBox = [this](HWND owner, const BuildMessage& message) {
      EXPECT_EQ(owner, window_);
      messages_.push_back(message);
    };
    dialog_ = std::make_unique<MainDialog>(GetModuleHandleW(nullptr), std::move(services), std::move(seams));
    window_ = dialog_->CreateModeless();
    ASSERT_NE(window_, nullptr);
    Pump();
  }

  HWND Item(int id) const { return GetDlgItem(window_, id); }
  void Click(int id) {
    SendMessageW(Item(id), BM_CLICK, 0, 0);
    Pump();
  }
  void Command(int id, int code) {
    SendMessageW(window_, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(Item(id)));
    Pump();
  }
  // The user's selection: the list box changes, then tells the dialog.
  void SelectRow(int index) {
    SendMessageW(Item(IDC_ROM_LIST), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    Command(IDC_ROM_LIST, LBN_SELCHANGE);
  }
  void AddRoms(std::vector<std::string> names) {
    fileAnswers_.push_back(app::FileDialogResult{"C:\\roms", "C:\\roms", std::move(names)});
    Click(IDC_ADD);
  }
  std::vector<std::string> ListTexts() {
    std::vector<std::string> texts;
    HWND list = Item(IDC_ROM_LIST);
    const auto count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      wchar_t text[256] = {};
      SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      texts.push_back(Narrow(text));
    }
    return texts;
  }
  std::string Setting(std::string_view key) {
    IniFileSettingsStore store(fs_, kIni);
    return store.GetString(key, "<missing>", 1024);
  }
  int WindowWidth() {
    RECT outer{};
    GetWindowRect(window_, &outer);
    return outer.right - outer.left;
  }

  MemoryFileSystem fs_{'\\'};
  std::unique_ptr<MainDialog> dialog_;
  HWND window_ = nullptr;
  std::vector<app::FileDialogRequest> fileRequests_;
  std::deque<std::optional<app::FileDialogResult>> fileAnswers_;
  std::vector<BuildMessage> messages_;
};

// The template as the user sees it: class, text and style of every control,
// its place in dialog units, and the tab order.
struct ControlCase {
  int id;
  const wchar_t* className;
  const wchar_t* text;  // null: not checked (set at start-up)
  RECT dialogUnits;     // x, y, width, height
  DWORD style;          // bits that must be set
  bool tabStop;
};

TEST_F(MainDialogTest, TemplateControlsSitWhereTheLayoutPutsThem) {
  Open();
  const ControlCase cases[] = {
      // The list box drops WS_VSCROLL while its items fit, so it is not checked.
      {IDC_ROM_LIST, L"ListBox", L"", {3, 4, 148, 103}, LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, true},
      {IDC_ADD, L"Button", L"", {4, 113, 17, 15}, BS_ICON, true},
      {IDC_REMOVE, L"Button", L"", {24, 113, 17, 15}, BS_ICON, true},
      {IDC_SORT, L"Button", L"sort", {121, 113, 17, 15}, 0, true},
      {IDC_MOVE, UPDOWN_CLASSW, L"", {139, 112, 11, 16}, UDS_ARROWKEYS, false},
      {IDC_BUILD, L"Button", L"", {4, 136, 17, 15}, BS_ICON, true},
      {IDC_OUTPUT_PATH, L"Edit", L"", {24, 137, 113, 13}, ES_AUTOHSCROLL, true},
      {IDC_CHOOSE_OUTPUT, L"Button", L"..", {139, 138, 10, 11}, 0, true},
      {IDC_RESTORE_LIST, L"Button", L"restore rom list on startup", {9, 161, 94, 10}, BS_AUTOCHECKBOX, true},
      {IDC_TOGGLE_PANEL, L"Button", nullptr, {115, 157, 34, 15}, 0, true},
      {IDC_TITLE, L"Edit", L"", {164, 11, 145, 12}, ES_AUTOHSCROLL, true},
      {IDC_PPU_HACK, L"Button", L"enable PPU speed hack", {164, 27, 93, 10}, BS_AUTOCHECKBOX, true},
      {IDC_CPU_HACK_OFF, L"Button", L"disable CPU speed hack", {164, 38, 94, 10}, BS_AUTOCHECKBOX, true},
      {IDC_PAL_TIMING, L"Button", L"use PAL timing", {164, 49, 63, 10}, BS_AUTOCHECKBOX, true},
      {IDC_FOLLOW_SPRITE, L"Button", L"follow sprite", {164, 78, 53, 10}, BS_AUTORADIOBUTTON | WS_GROUP, false},
      {IDC_FOLLOW_MEMORY, L"Button", L"follow mem", {164, 89, 51, 10}, BS_AUTORADIOBUTTON, false},
      {IDC_FOLLOW_ADDRESS, L"Edit", L"", {222, 82, 28, 13}, ES_NUMBER | ES_AUTOHSCROLL, true},
      {IDC_AUTONUMBER, L"Button", L"autonumber", {160, 112, 53, 10}, BS_AUTOCHECKBOX, true},
      {IDC_USE_SPLASH, L"Button", L"splash screen", {160, 123, 59, 10}, BS_AUTOCHECKBOX, true},
      {IDC_FLAG_SMALL, L"Button", L"flag <190k", {244, 112, 49, 10}, BS_AUTOCHECKBOX, true},
      {IDC_SPLASH_PATH, L"Edit", L"", {159, 137, 142, 13}, ES_AUTOHSCROLL, true},
      {IDC_CHOOSE_SPLASH, L"Button", L"..", {303, 138, 10, 11}, 0, true},
      {IDC_FILE_NAME, L"Static", L"", {160, 154, 129, 8}, SS_LEFT, false},
      {IDC_ENTRY_SIZE, L"Static", L"", {291, 155, 22, 8}, SS_RIGHT, false},
      {IDC_TOTAL_SIZE, L"Static", L"0k", {281, 165, 32, 8}, SS_RIGHT, false},
      {IDC_DOWNLOAD, L"Button", L"DownLoad to GBA via Quellcord", {9, 177, 123, 8}, BS_AUTOCHECKBOX, true},
  };
  std::vector<int> expectedTabOrder;
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.id);
    HWND control = Item(c.id);
    ASSERT_NE(control, nullptr);
    wchar_t className[64] = {};
    GetClassNameW(control, className, 64);
    EXPECT_EQ(_wcsicmp(className, c.className), 0) << Narrow(className);
    if (c.text) EXPECT_EQ(TextOf(control), c.text);
    // Position and size convert separately, as the dialog manager does.
    RECT place{c.dialogUnits.left, c.dialogUnits.top, 0, 0};
    RECT size{0, 0, c.dialogUnits.right, c.dialogUnits.bottom};
    MapDialogRect(window_, &place);
    MapDialogRect(window_, &size);
    const RECT expected{place.left, place.top, place.left + size.right, place.top + size.bottom};
    RECT actual{};
    GetWindowRect(control, &actual);
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&actual), 2);
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    if (c.id != IDC_MOVE) {  // Wine's up-down control sizes itself
      // A text the font needs more room for widens its control.
      if (TextWidthNeeded(control) > 0) {
        EXPECT_GE(actual.right - actual.left, expected.right - expected.left);
      } else {
        EXPECT_EQ(actual.right - actual.left, expected.right - expected.left);
      }
      EXPECT_EQ(actual.bottom - actual.top, expected.bottom - expected.top);
    }
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
    EXPECT_EQ(style & c.style, c.style);
    EXPECT_EQ((style & WS_TABSTOP) != 0, c.tabStop);
    if (c.tabStop) expectedTabOrder.push_back(c.id);
  }
  EXPECT_TRUE(GetWindowLongPtrW(Item(IDC_ROM_LIST), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);

  // Tab order is the order of the child windows.
  std::vector<int> tabOrder;
  for (HWND at = GetWindow(window_, GW_CHILD); at; at = GetWindow(at, GW_HWNDNEXT)) {
    if (GetWindowLongPtrW(at, GWL_STYLE) & WS_TABSTOP) tabOrder.push_back(GetDlgCtrlID(at));
  }
  EXPECT_EQ(tabOrder, expectedTabOrder);
}

TEST_F(MainDialogTest, StartsCollapsedWithCaptionMenuAndEmptyPanel) {
  fs_.SetFile(kIni, "[config]\r\nusesplash=1\r\nflag190k=5\r\n");
  Open();
  EXPECT_EQ(TextOf(window_), L"Zorbly-Quellcord 1.1");
  EXPECT_EQ(TextOf(Item(IDC_TOGGLE_PANEL)), L"More >>");
  EXPECT_EQ(TextOf(Item(IDC_TOTAL_SIZE)), L"75k");
  EXPECT_EQ(TextOf(Item(IDC_FILE_NAME)), L"");
  EXPECT_EQ(IsDlgButtonChecked(window_, IDC_FLAG_SMALL), BST_CHECKED);
  for (int id : {IDC_TITLE, IDC_FOLLOW_ADDRESS, IDC_CPU_HACK_OFF, IDC_PPU_HACK, IDC_PAL_TIMING, IDC_FOLLOW_SPRITE,
                 IDC_FOLLOW_MEMORY}) {
    EXPECT_FALSE(IsWindowEnabled(Item(id))) << id;
  }
  EXPECT_EQ(SendMessageW(Item(IDC_TITLE), EM_GETLIMITTEXT, 0, 0), 31);
  EXPECT_EQ(SendMessageW(Item(IDC_FOLLOW_ADDRESS), EM_GETLIMITTEXT, 0, 0), 4);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(window_, WM_GETICON, ICON_BIG, 0)) != nullptr, true);
  EXPECT_NE(SendMessageW(Item(IDC_ADD), BM_GETIMAGE, IMAGE_ICON, 0), 0);

  // The platform's items, a separator, the three locate commands, then
  // ours: the download options and the tools, each group after a separator.
  HMENU menu = GetSystemMenu(window_, FALSE);
  const int count = GetMenuItemCount(menu);
  ASSERT_GE(count, 9);
  const struct {
    UINT id;  // 0: a separator
    const wchar_t* text;
  } items[] = {{0, L""},
               {IDM_LOCATE_EMULATOR, L"Locate Korvatine.GBA..."},
               {IDM_LOCATE_DATABASE, L"Locate GoodNES database..."},
               {IDM_LOCATE_DATABASE, L"Locate Famicart database..."},
               {0, L""},
               {app::kVerifyWriteCommand, L"Verify after writing"},
               {app::kChangedOnlyCommand, L"Write only changed blocks"},
               {0, L""},
               {app::kCartridgeToolsCommand, L"Cartridge tools..."}};
  const int first = count - static_cast<int>(std::size(items));
  for (int i = 0; i < static_cast<int>(std::size(items)); ++i) {
    SCOPED_TRACE(i);
    if (items[i].id == 0) {
      EXPECT_TRUE(GetMenuState(menu, static_cast<UINT>(first + i), MF_BYPOSITION) & MF_SEPARATOR);
      continue;
    }
    wchar_t text[64] = {};
    GetMenuStringW(menu, static_cast<UINT>(first + i), text, 64, MF_BYPOSITION);
    EXPECT_EQ(GetMenuItemID(menu, first + i), items[i].id);
    EXPECT_STREQ(text, items[i].text);
  }
  EXPECT_FALSE(GetMenuState(menu, app::kVerifyWriteCommand, MF_BYCOMMAND) & MF_CHECKED);

  // The download options tick and untick.
  SendMessageW(window_, WM_SYSCOMMAND, app::kVerifyWriteCommand, 0);
  Pump();
  EXPECT_TRUE(GetMenuState(menu, app::kVerifyWriteCommand, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_EQ(Setting("verifywrite"), "1");
}

TEST_F(MainDialogTest, ToggleButtonAndDoubleClickHalveAndDoubleTheWidth) {
  Open();
  const int collapsed = WindowWidth();
  Click(IDC_TOGGLE_PANEL);
  EXPECT_EQ(TextOf(Item(IDC_TOGGLE_PANEL)), L"<< Hide");
  EXPECT_EQ(WindowWidth(), collapsed * 2);
  AddRoms({"Beta.nes"});
  Command(IDC_ROM_LIST, LBN_DBLCLK);
  EXPECT_EQ(TextOf(Item(IDC_TOGGLE_PANEL)), L"More >>");
  EXPECT_EQ(WindowWidth(), collapsed);
}

// Collapsed, the controls beyond the window's edge are hidden: Tab goes
// from the last control of the left half back to the list, and no mnemonic
// or Space reaches them.
TEST_F(MainDialogTest, CollapsedPanelTakesNoFocus) {
  Open();
  AddRoms({"Beta.nes"});
  auto tabCycle = [&] {
    std::vector<int> ids;
    HWND first = GetNextDlgTabItem(window_, nullptr, FALSE);
    for (HWND at = first; at;) {
      ids.push_back(GetDlgCtrlID(at));
      at = GetNextDlgTabItem(window_, at, FALSE);
      if (at == first || ids.size() > 40) break;
    }
    return ids;
  };
  const std::vector<int> left = {IDC_ROM_LIST,      IDC_ADD,          IDC_REMOVE,       IDC_SORT,   IDC_BUILD,
                                 IDC_OUTPUT_PATH,   IDC_CHOOSE_OUTPUT, IDC_RESTORE_LIST, IDC_TOGGLE_PANEL,
                                 IDC_DOWNLOAD};
  EXPECT_EQ(tabCycle(), left);
  EXPECT_FALSE(IsWindowVisible(Item(IDC_PPU_HACK)));
  SetFocus(Item(IDC_DOWNLOAD));
  MSG tab{Item(IDC_DOWNLOAD), WM_KEYDOWN, VK_TAB, 0, 0, {}};
  IsDialogMessageW(window_, &tab);
  Pump();
  EXPECT_EQ(GetFocus(), Item(IDC_ROM_LIST));

  Click(IDC_TOGGLE_PANEL);
  EXPECT_TRUE(IsWindowVisible(Item(IDC_PPU_HACK)));
  EXPECT_GT(tabCycle().size(), left.size() + 10);
  Click(IDC_TOGGLE_PANEL);
  EXPECT_EQ(tabCycle(), left);
}

TEST_F(MainDialogTest, IconButtonsShowWhole16PixelIconsAndNameTheirAction) {
  Open();
  for (int id : {IDC_ADD, IDC_REMOVE, IDC_BUILD}) {
    auto icon = reinterpret_cast<HICON>(SendMessageW(Item(id), BM_GETIMAGE, IMAGE_ICON, 0));
    ASSERT_NE(icon, nullptr) << id;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP mask{};
    GetObjectW(info.hbmMask, sizeof mask, &mask);
    EXPECT_EQ(mask.bmWidth, 16) << id;
    if (info.hbmColor) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    RECT button{};
    GetClientRect(Item(id), &button);
    EXPECT_GE(button.right, 16 + 4) << "the icon fits inside the button's frame";
    EXPECT_GE(button.bottom, 16 + 4);
  }

  struct Found {
    HWND owner;
    HWND tips = nullptr;
  } found{window_};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        auto* f = reinterpret_cast<Found*>(data);
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        if (_wcsicmp(name, TOOLTIPS_CLASSW) == 0 && GetWindow(window, GW_OWNER) == f->owner) {
          f->tips = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  ASSERT_NE(found.tips, nullptr);
  const struct {
    int id;
    const wchar_t* text;
  } tips[] = {{IDC_ADD, L"Add ROM files"},
              {IDC_REMOVE, L"Remove the selected ROM"},
              {IDC_BUILD, L"Build the image (and download it)"}};
  for (const auto& tip : tips) {
    wchar_t text[128] = {};
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(Item(tip.id));
    tool.lpszText = text;
    SendMessageW(found.tips, TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&tool));
    EXPECT_STREQ(text, tip.text);
  }
}

TEST_F(MainDialogTest, OpensInTheMiddleOfTheScreen) {
  Open();
  RECT outer{};
  GetWindowRect(window_, &outer);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor));
  const RECT& work = monitor.rcWork;
  EXPECT_NEAR((outer.left + outer.right) / 2, (work.left + work.right) / 2, 1);
  EXPECT_NEAR((outer.top + outer.bottom) / 2, (work.top + work.bottom) / 2, 1);
  Click(IDC_TOGGLE_PANEL);
  GetWindowRect(window_, &outer);
  EXPECT_LE(outer.right, work.right) << "the expanded window stays on the screen";
}

TEST_F(MainDialogTest, AddButtonAsksForRomsAndListsThem) {
  Open();
  AddRoms({"Beta.nes", "Alpha.nes"});
  ASSERT_EQ(fileRequests_.size(), 1u);
  EXPECT_EQ(fileRequests_[0].kind, app::FileDialogRequest::Kind::kOpen);
  EXPECT_TRUE(fileRequests_[0].flags & app::kOfnAllowMultiSelect);
  EXPECT_THAT(ListTexts(), ElementsAre("Beta", "Alpha"));
  // The first entry is shown at once.
  EXPECT_EQ(SendMessageW(Item(IDC_ROM_LIST), LB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(TextOf(Item(IDC_TITLE)), L"Beta");
  EXPECT_EQ(TextOf(Item(IDC_TOTAL_SIZE)), L"64k");
}

TEST_F(MainDialogTest, SelectingARowShowsItAndCommitsTheOneLeft) {
  Open();
  AddRoms({"Beta.nes", "Alpha.nes"});
  CheckDlgButton(window_, IDC_PAL_TIMING, BST_CHECKED);
  SetDlgItemTextW(window_, IDC_FOLLOW_ADDRESS, L"0100");
  SelectRow(1);
  EXPECT_EQ(TextOf(Item(IDC_TITLE)), L"Alpha");
  EXPECT_EQ(TextOf(Item(IDC_FILE_NAME)), L"Alpha.nes");
  EXPECT_EQ(TextOf(Item(IDC_ENTRY_SIZE)), L"40k");
  EXPECT_EQ(IsDlgButtonChecked(window_, IDC_PAL_TIMING), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(window_, IDC_FOLLOW_SPRITE), BST_CHECKED);
  SelectRow(0);
  EXPECT_EQ(IsDlgButtonChecked(window_, IDC_PAL_TIMING), BST_CHECKED);
  EXPECT_EQ(TextOf(Item(IDC_FOLLOW_ADDRESS)), L"64");
}

TEST_F(MainDialogTest, TitleIsCommittedWhenTheFocusLeavesTheEdit) {
  Open();
  AddRoms({"Beta.nes", "Alpha.nes"});
  SelectRow(1);
  SetFocus(Item(IDC_TITLE));
  Pump();
  SetDlgItemTextW(window_, IDC_TITLE, L"Caf\u00e9 \u30b2\u30fc\u30e0");
  EXPECT_THAT(ListTexts(), ElementsAre("Beta", "Alpha"));  // not yet
  SetFocus(Item(IDC_ROM_LIST));
  Pump();
  EXPECT_THAT(ListTexts(), ElementsAre("Beta", "Caf\xc3\xa9 \xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0"));
  EXPECT_EQ(SendMessageW(Item(IDC_ROM_LIST), LB_GETCURSEL, 0, 0), 1);
}

TEST_F(MainDialogTest, UpDownArrowsMoveTheSelectedEntryAndKeepTheirPosition) {
  Open();
  AddRoms({"Beta.nes", "Alpha.nes", "Gamma.nes"});
  SelectRow(1);
  HWND updown = Item(IDC_MOVE);
  const LRESULT position = SendMessageW(updown, UDM_GETPOS32, 0, 0);
  // The arrow keys on the control send its UDN_DELTAPOS to the dialog.
  SendMessageW(updown, WM_KEYDOWN, VK_UP, 0);
  SendMessageW(updown, WM_KEYUP, VK_UP, 0);
  Pump();
  EXPECT_THAT(ListTexts(), ElementsAre("Alpha", "Beta", "Gamma"));
  EXPECT_EQ(SendMessageW(Item(IDC_ROM_LIST), LB_GETCURSEL, 0, 0), 0);
  SendMessageW(updown, WM_KEYDOWN, VK_UP, 0);  // already at the top
  SendMessageW(updown, WM_KEYUP, VK_UP, 0);
  SendMessageW(updown, WM_KEYDOWN, VK_DOWN, 0);
  SendMessageW(updown, WM_KEYUP, VK_DOWN, 0);
  SendMessageW(updown, WM_KEYDOWN, VK_DOWN, 0);
  SendMessageW(updown, WM_KEYUP, VK_DOWN, 0);
  Pump();
  EXPECT_THAT(ListTexts(), ElementsAre("Beta", "Gamma", "Alpha"));
  EXPECT_EQ(SendMessageW(Item(IDC_ROM_LIST), LB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(SendMessageW(updown, UDM_GETPOS32, 0, 0), position);

  // The notification's answer is 1, so the control never moves itself.
  NMUPDOWN change{};
  change.hdr.hwndFrom = updown;
  change.hdr.idFrom = IDC_MOVE;
  change.hdr.code = UDN_DELTAPOS;
  change.iDelta = -1;
  SendMessageW(window_, WM_NOTIFY, IDC_MOVE, reinterpret_cast<LPARAM>(&change));
  EXPECT_EQ(GetWindowLongPtrW(window_, DWLP_MSGRESULT), 1);
  EXPECT_THAT(ListTexts(), ElementsAre("Beta", "Alpha", "Gamma"));

  // Keys as the dialog manager sees them: with the focus on the control,
  // the arrow keys move the entry rather than the focus.
  SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(updown), TRUE);
  Pump();
  for (WPARAM key : {VK_DOWN, VK_DOWN}) {
    MSG down{updown, WM_KEYDOWN, key, 0, 0, {}};
    IsDialogMessageW(window_, &down);
    MSG up{updown, WM_KEYUP, key, 0, 0, {}};
    IsDialogMessageW(window_, &up);
    Pump();
  }
  EXPECT_THAT(ListTexts(), ElementsAre("Beta", "Gamma", "Alpha"));
  EXPECT_EQ(GetFocus(), updown);
}

TEST_F(MainDialogTest, RemoveAndSortButtons) {
  Open();
  AddRoms({"Gamma.nes", "Beta.nes", "Alpha.nes"});
  Click(IDC_SORT);
  EXPECT_THAT(ListTexts(), ElementsAre("Alpha", "Beta", "Gamma"));
  SelectRow(2);
  Click(IDC_REMOVE);
  EXPECT_THAT(ListTexts(), ElementsAre("Alpha", "Beta"));
  EXPECT_EQ(SendMessageW(Item(IDC_ROM_LIST), LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(TextOf(Item(IDC_TITLE)), L"Beta");
}

// Every text of the template shows whole in the font the system gave it,
// without a control growing over its neighbour.
TEST_F(MainDialogTest, FixedTextsShowWhole) {
  Open();
  std::vector<HWND> texts;
  for (HWND child = GetWindow(window_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const int needed = TextWidthNeeded(child);
    if (needed == 0) continue;
    texts.push_back(child);
    RECT client{};
    GetClientRect(child, &client);
    EXPECT_LE(needed, client.right) << Narrow(TextOf(child));
  }
  EXPECT_GT(TextWidthNeeded(Item(IDC_RESTORE_LIST)), 0);
  RECT restore{}, toggle{};
  GetWindowRect(Item(IDC_RESTORE_LIST), &restore);
  GetWindowRect(Item(IDC_TOGGLE_PANEL), &toggle);
  EXPECT_LT(restore.right, toggle.left);
}

// Del in the list removes the selected entry as the remove button does; in
// an edit it stays the edit's own key.
TEST_F(MainDialogTest, DelInTheListRemovesTheSelectedEntry) {
  Open();
  AddRoms({"Gamma.nes", "Beta.nes", "Alpha.nes"});
  SelectRow(1);
  HWND list = Item(IDC_ROM_LIST);
  SetFocus(list);
  MSG del{list, WM_KEYDOWN, VK_DELETE, 0, 0, {}};
  if (!IsDialogMessageW(window_, &del)) DispatchMessageW(&del);
  Pump();
  EXPECT_THAT(ListTexts(), ElementsAre("Gamma", "Alpha"));
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(TextOf(Item(IDC_TITLE)), L"Alpha");

  HWND title = Item(IDC_TITLE);
  SendMessageW(title, EM_SETSEL, 0, 1);
  SendMessageW(title, WM_KEYDOWN, VK_DELETE, 0);
  Pump();
  EXPECT_THAT(ListTexts(), ElementsAre("Gamma", "Alpha"));
  EXPECT_EQ(TextOf(title), L"lpha");
}

TEST_F(MainDialogTest, EnterIsSwallowedWhereverTheFocusIs) {
  Open();
  AddRoms({"Beta.nes"});
  for (int id : {IDC_ROM_LIST, IDC_TITLE, IDC_AUTONUMBER}) {
    SetFocus(Item(id));
    MSG enter{Item(id), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    IsDialogMessageW(window_, &enter);
    Pump();
    SendMessageW(window_, WM_COMMAND, IDOK, 0);
    Pump();
    EXPECT_FALSE(dialog_->ended()) << id;
    EXPECT_TRUE(IsWindowVisible(window_));
  }
  EXPECT_THAT(ListTexts(), ElementsAre("Beta"));
}

struct CloseCase {
  const char* name;
  UINT message;
  WPARAM wParam;
};

TEST_F(MainDialogTest, EscapeAndCloseBoxBothWriteTheCloseSettings) {
  const CloseCase cases[] = {{"escape key", WM_KEYDOWN, VK_ESCAPE},
                             {"escape", WM_COMMAND, IDCANCEL},
                             {"close box", WM_CLOSE, 0},
                             {"system menu close", WM_SYSCOMMAND, SC_CLOSE}};
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs_.SetFile(kIni, "[config]\r\nsplashfile=old.raw\r\n");
    Open();
    CheckDlgButton(window_, IDC_AUTONUMBER, BST_CHECKED);
    CheckDlgButton(window_, IDC_FLAG_SMALL, BST_CHECKED);
    if (c.message == WM_KEYDOWN) {  // as the dialog manager gets it, in the list
      MSG key{Item(IDC_ROM_LIST), c.message, c.wParam, 0, 0, {}};
      IsDialogMessageW(window_, &key);
    } else {
      SendMessageW(window_, c.message, c.wParam, 0);
    }
    Pump();
    EXPECT_TRUE(dialog_->ended());
    EXPECT_EQ(Setting("autonumber"), "1");
    EXPECT_EQ(Setting("flag190k"), "1");
    EXPECT_EQ(Setting("savelist"), "0");
    EXPECT_EQ(Setting("splashfile"), "old.raw");  // an empty edit keeps it
    dialog_.reset();
  }
}

TEST_F(MainDialogTest, FilesDroppedOnTheListAreAdded) {
  Open();
  const std::wstring names = L"C:\\roms\\Gamma.nes" + std::wstring(1, L'\0') + L"C:\\roms\\Alpha.nes" +
                             std::wstring(2, L'\0');
  HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), names.data(), names.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  SendMessageW(Item(IDC_ROM_LIST), WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
  Pump();
  EXPECT_THAT(ListTexts(), ElementsAre("Gamma", "Alpha"));
  EXPECT_EQ(Setting("lastdir"), "C:\\roms");
}

TEST_F(MainDialogTest, SystemMenuAndChoosersUseTheirDialogs) {
  Open();
  fileAnswers_.push_back(app::FileDialogResult{"D:\\emu\\Korvatine.GBA", "D:\\emu", {"Korvatine.GBA"}});
  SendMessageW(window_, WM_SYSCOMMAND, IDM_LOCATE_EMULATOR, 0);
  Pump();
  ASSERT_EQ(fileRequests_.size(), 1u);
  EXPECT_EQ(fileRequests_[0].title, "Locate Korvatine.GBA...");
  EXPECT_EQ(fileRequests_[0].flags, 0x81004u);
  EXPECT_EQ(Setting("korvatine"), "D:\\emu\\Korvatine.GBA");

  fileAnswers_.push_back(app::FileDialogResult{"D:\\out\\all.GBA", "D:\\out", {"all.GBA"}});
  Click(IDC_CHOOSE_OUTPUT);
  ASSERT_EQ(fileRequests_.size(), 2u);
  EXPECT_EQ(fileRequests_[1].kind, app::FileDialogRequest::Kind::kSave);
  EXPECT_EQ(fileRequests_[1].flags, 0x80004u);
  EXPECT_EQ(TextOf(Item(IDC_OUTPUT_PATH)), L"D:\\out\\all.GBA");

  // A cancelled chooser changes nothing.
  Click(IDC_CHOOSE_SPLASH);
  ASSERT_EQ(fileRequests_.size(), 3u);
  EXPECT_EQ(fileRequests_[2].title, "Choose splash screen...");
  EXPECT_EQ(TextOf(Item(IDC_SPLASH_PATH)), L"");
}

TEST_F(MainDialogTest, SplashCheckBoxTogglesTheReadOnlyPathAndTheTotal) {
  Open();
  AddRoms({"Beta.nes", "Alpha.nes"});
  auto readOnly = [&] { return (GetWindowLongPtrW(Item(IDC_SPLASH_PATH), GWL_STYLE) & ES_READONLY) != 0; };
  EXPECT_TRUE(readOnly());
  Click(IDC_USE_SPLASH);
  EXPECT_FALSE(readOnly());
  EXPECT_EQ(TextOf(Item(IDC_TOTAL_SIZE)), L"139k");
  Click(IDC_USE_SPLASH);
  EXPECT_TRUE(readOnly());
  EXPECT_EQ(TextOf(Item(IDC_TOTAL_SIZE)), L"64k");
}

TEST_F(MainDialogTest, MissingCableIsReportedAndTheWindowStaysUsable) {
  fs_.SetFile("C:\\work\\Korvatine.GBA", std::string(192, 'K'));
  fs_.SetFile(kIni, "[config]\r\nusedownload=1\r\nkorvatine=C:\\work\\Korvatine.GBA\r\n");
  Open();
  AddRoms({"Beta.nes"});
  SetDlgItemTextW(window_, IDC_OUTPUT_PATH, L"C:\\work\\out.GBA");
  Click(IDC_BUILD);
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_[0].text, "Could not find Quellcord USB !!");
  EXPECT_FALSE(dialog_->ended());
  EXPECT_TRUE(IsWindowEnabled(window_));
  EXPECT_EQ(dialog_->transferStatus().waitingWindow(), nullptr);
  EXPECT_EQ(dialog_->transferStatus().progressWindow(), nullptr);
  EXPECT_TRUE(fs_.FileText("C:\\work\\out.GBA").has_value());
}

}  // namespace
}  // namespace zorbly::win32
