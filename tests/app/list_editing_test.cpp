#include <gtest/gtest.h>

#include "app/presenter_fixture.h"

namespace zorbly::app::testing {
namespace {

TEST_F(PresenterTest, AddingFillsTheListAndSelectsOnlyTheFirstEntry) {
  Start();
  Rom("Space_Race_(E).nes", 24592, 1);
  Rom("not_a_rom.nes");
  fs.SetFile(kRomDir + "\\not_a_rom.nes", "ZZZZ, not iNES");
  Rom("Big.nes", 40977, 2);
  Add({"Space_Race_(E).nes", "not_a_rom.nes", "missing.nes", "Big.nes"});

  const FileDialogRequest& request = view.dialogs.back();
  EXPECT_EQ(request, (FileDialogRequest{FileDialogRequest::Kind::kOpen, "Add NES files...",
                                        {{"*.NES", "*.NES"}, {"*.*", "*.*"}}, "", ".", 0x81204}));
  EXPECT_EQ(view.Titles(), (std::vector<std::string>{"Space Race", "Big"}));
  EXPECT_EQ(presenter->selectedIndex(), 0);
  EXPECT_EQ(view.selection, 0);
  EXPECT_EQ(view.texts[kTitleEdit], "Space Race");
  EXPECT_EQ(view.texts[kFileNameLabel], "Space_Race_(E).nes");
  EXPECT_EQ(view.texts[kSizeLabel], "24k");
  EXPECT_EQ(view.texts[kFollowAddressEdit], "0");
  EXPECT_TRUE(PanelEnabled());
  EXPECT_TRUE(view.IsChecked(kFollowSpriteRadio));
  EXPECT_EQ(view.texts[kTotalLabel], "64k");
  EXPECT_EQ(presenter->totalBytes(), 24640 + 41028);
  EXPECT_EQ(Setting(setting::kLastDir), kRomDir);
  // Both entries of one selection share their directory.
  EXPECT_EQ(presenter->EntryAt(0)->directory, presenter->EntryAt(1)->directory);

  // A later addition leaves the selection and the panel alone.
  Select(1);
  view.texts[kTitleEdit] = "typed, not committed";
  Rom("Later.nes");
  Add({"Later.nes"});
  EXPECT_EQ(view.selection, 1);
  EXPECT_EQ(view.texts[kTitleEdit], "typed, not committed");
  EXPECT_EQ(view.dialogs.back().initialDirectory, kRomDir);
}

TEST_F(PresenterTest, AddDialogCancelChangesNothingAndAllRejectedStillStoresTheFolder) {
  Start();
  presenter->OnAddFiles();  // cancelled
  EXPECT_EQ(Setting(setting::kLastDir), "<missing>");
  view.dialogAnswers.push_back(FileDialogResult{"D:\\other", "D:\\other", {"gone.nes"}});
  presenter->OnAddFiles();
  EXPECT_TRUE(view.list.empty());
  EXPECT_EQ(view.texts[kTotalLabel], "0k");
  EXPECT_EQ(Setting(setting::kLastDir), "D:\\other");
}

TEST_F(PresenterTest, DroppedFilesKeepTheirOwnFolders) {
  Start();
  Rom("a.nes", 24592, 1);
  fs.SetFile("D:\\more\\b.nes", zorbly::testing::InesFile(24592, 2));
  fs.AddDirectory("D:\\more\\folder");
  presenter->OnDropFiles({kRomDir + "\\a.nes", "D:\\more\\folder", "D:\\more\\b.nes", "nameonly.nes"});
  ASSERT_EQ(view.Titles(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(*presenter->EntryAt(0)->directory, kRomDir);
  EXPECT_EQ(*presenter->EntryAt(1)->directory, "D:\\more");
  EXPECT_EQ(Setting(setting::kLastDir), kRomDir);
}

TEST_F(PresenterTest, SelectionChangeCommitsTheEntryBeingLeft) {
  struct Case {
    const char* follow;  // typed into the follow-address edit
    std::set<ControlId> boxes;
    std::int32_t followAddress;
    std::int32_t flags;
  };
  // The entry starts with follow address 300 and flags 0x2D (0x08 is no
  // control's bit and goes at the first commit).
  const Case cases[] = {
      {"0100", {}, 64, 0x00},
      {"", {kPpuHackCheck}, 300, 0x01},
      {"12", {kNoCpuHackCheck, kPalCheck}, 12, 0x06},
      {"9999", {kFollowMemRadio}, 9999, 0x20},
      {"0", {kPpuHackCheck, kNoCpuHackCheck, kPalCheck, kFollowMemRadio}, 0, 0x27},
  };
  FamicartFile("C:\\db\\f.lst", {{RomCrc(24592, 1), "first", 0x2D, 300}});
  for (const Case& c : cases) {
    view = FakeMainWindowView();
    Start("[config]\r\nfamicart=C:\\db\\f.lst\r\n");
    AddTitles({"first", "second"});
    const RomEntry& entry = *presenter->EntryAt(0);
    ASSERT_EQ(entry.flags, 0x2D);
    EXPECT_EQ(view.texts[kFollowAddressEdit], "300");
    EXPECT_TRUE(view.IsChecked(kFollowMemRadio));
    view.texts[kFollowAddressEdit] = c.follow;
    for (ControlId id : {kPpuHackCheck, kNoCpuHackCheck, kPalCheck, kFollowSpriteRadio, kFollowMemRadio})
      view.SetChecked(id, c.boxes.count(id) != 0);
    Select(1);
    EXPECT_EQ(entry.followAddress, c.followAddress) << c.follow;
    EXPECT_EQ(entry.flags, c.flags) << c.follow;
    const SettingsRecord* record = presenter->settingsDatabase().FindSettings(entry.crc);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->flags, c.flags);
    EXPECT_EQ(record->followAddress, c.followAddress);
    EXPECT_EQ(record->title, "first");

    Select(0);
    EXPECT_EQ(view.texts[kFollowAddressEdit], std::to_string(c.followAddress));
    EXPECT_EQ(view.IsChecked(kFollowMemRadio), (c.flags & 0x20) != 0);
    EXPECT_EQ(view.IsChecked(kFollowSpriteRadio), (c.flags & 0x20) == 0);
    EXPECT_EQ(view.IsChecked(kPpuHackCheck), (c.flags & 0x01) != 0);
  }
}

TEST_F(PresenterTest, FollowAddressesBeyondFourDigitsAndNegativeOnesAreShownInFull) {
  FamicartFile("C:\\db\\f.lst", {{RomCrc(24592, 1), "a", 0, -5}, {RomCrc(24592, 2), "b", 0, 123456}});
  Start("[config]\r\nfamicart=C:\\db\\f.lst\r\n");
  AddTitles({"a", "b"});
  Select(1);
  EXPECT_EQ(view.texts[kFollowAddressEdit], "123456");
  Select(0);
  EXPECT_EQ(view.texts[kFollowAddressEdit], "-5");
}

TEST_F(PresenterTest, TitleCommitOnFocusLossRenamesTheItemInPlace) {
  Start();
  presenter->OnTitleKillFocus();  // nothing selected: nothing happens
  AddTitles({"a", "b", "c"});
  Select(1);
  const std::string title31 = "A title of exactly thirty-one c";
  ASSERT_EQ(title31.size(), 31u);
  view.texts[kTitleEdit] = title31;
  presenter->OnTitleKillFocus();
  EXPECT_EQ(view.Titles(), (std::vector<std::string>{"a", title31, "c"}));
  EXPECT_EQ(view.selection, 1);
  EXPECT_EQ(presenter->EntryAt(1)->title, title31);
  EXPECT_EQ(presenter->settingsDatabase().FindSettings(presenter->EntryAt(1)->crc)->title, title31);

  // 31 two-byte letters fit the edit but not the title field: 15 of them
  // are kept, whole, and the edit shows what was kept.
  std::string letters;
  for (int i = 0; i < 31; ++i) letters += "\u00e9";
  view.texts[kTitleEdit] = letters;
  presenter->OnTitleKillFocus();
  const std::string kept = letters.substr(0, 30);
  EXPECT_EQ(presenter->EntryAt(1)->title, kept);
  EXPECT_EQ(view.Titles()[1], kept);
  EXPECT_EQ(view.texts[kTitleEdit], kept);
  EXPECT_EQ(presenter->settingsDatabase().FindSettings(presenter->EntryAt(1)->crc)->title, kept);

  // Focus moving to the remove button: the title commits, then the entry goes.
  view.texts[kTitleEdit] = "renamed";
  presenter->OnTitleKillFocus();
  presenter->OnRemove();
  EXPECT_EQ(view.Titles(), (std::vector<std::string>{"a", "c"}));
}

TEST_F(PresenterTest, RemoveSelectsTheEntryThatTookItsPlace) {
  struct Case {
    int count;
    int selected;
    std::vector<std::string> left;
    int selection;
  };
  const Case cases[] = {
      {3, 0, {"b", "c"}, 0},
      {3, 1, {"a", "c"}, 1},
      {3, 2, {"a", "b"}, 1},
      {1, 0, {}, -1},
  };
  for (const Case& c : cases) {
    view = FakeMainWindowView();
    Start();
    const std::vector<std::string> all{"a", "b", "c"};
    AddTitles({all.begin(), all.begin() + c.count});
    Select(c.selected);
    view.texts[kFollowAddressEdit] = "77";  // dropped with the entry
    presenter->OnRemove();
    EXPECT_EQ(view.Titles(), c.left);
    EXPECT_EQ(view.selection, c.selection);
    EXPECT_EQ(presenter->selectedIndex(), c.selection);
    EXPECT_EQ(presenter->totalBytes(), 24640 * (c.count - 1));
    if (c.selection >= 0) {
      EXPECT_EQ(view.texts[kTitleEdit], c.left[static_cast<std::size_t>(c.selection)]);
    } else {
      EXPECT_TRUE(PanelDisabled());
      EXPECT_EQ(view.texts[kTitleEdit], "");
      EXPECT_EQ(view.texts[kTotalLabel], "0k");
    }
  }
}

TEST_F(PresenterTest, RemovingTheOnlyEntryWithTheSplashOnLeavesTheSplashTotal) {
  Start("[config]\r\nusesplash=1\r\n");
  AddTitles({"only"});
  presenter->OnRemove();
  presenter->OnRemove();  // nothing selected any more
  EXPECT_EQ(view.texts[kTotalLabel], "75k");
  EXPECT_EQ(presenter->selectedIndex(), -1);
}

TEST_F(PresenterTest, UpDownMovesTheSelectedEntryAndAlwaysAnswersOne) {
  struct Case {
    int selected;
    int delta;
    std::vector<std::string> order;
    int selection;
  };
  const Case cases[] = {
      {1, -1, {"b", "a", "c"}, 0},
      {1, 1, {"a", "c", "b"}, 2},
      {0, 0, {"b", "a", "c"}, 1},   // zero moves down
      {0, -1, {"a", "b", "c"}, 0},  // first entry up: nothing
      {2, 5, {"a", "b", "c"}, 2},   // last entry down: nothing
      {-1, 1, {"a", "b", "c"}, -1}, // no selection: nothing
  };
  for (const Case& c : cases) {
    view = FakeMainWindowView();
    Start();
    AddTitles({"a", "b", "c"});
    view.selection = c.selected;
    presenter->OnSelectionChange();
    view.texts[kFollowAddressEdit] = "55";  // a pending edit survives a move
    view.focus.reset();
    EXPECT_EQ(presenter->OnMoveDelta(c.delta), 1);
    EXPECT_EQ(view.Titles(), c.order) << c.selected << " " << c.delta;
    EXPECT_EQ(view.selection, c.selection);
    EXPECT_EQ(presenter->selectedIndex(), c.selection);
    bool moved = c.order != std::vector<std::string>{"a", "b", "c"};
    EXPECT_EQ(view.focus == kMoveUpDown, moved);
    EXPECT_EQ(view.texts[kFollowAddressEdit], "55");
    // The item data still names the entry that carries the item's title.
    for (int i = 0; i < view.ListCount(); ++i) EXPECT_EQ(presenter->EntryAt(i)->title, view.list[static_cast<std::size_t>(i)].text);
  }
}

TEST_F(PresenterTest, SortOrdersByTitleIgnoringCaseAndCommitsFirst) {
  Start();
  presenter->OnSort();  // empty list: nothing
  EXPECT_TRUE(view.list.empty());
  AddTitles({"beta", "Alpha", "_x", "Zed", "\xE9t\xE9", "Alph"});
  Select(3);
  view.texts[kFollowAddressEdit] = "0100";
  presenter->OnSort();
  EXPECT_EQ(view.Titles(), (std::vector<std::string>{"_x", "Alph", "Alpha", "beta", "Zed", "\xE9t\xE9"}));
  EXPECT_EQ(view.selection, 0);
  EXPECT_EQ(presenter->selectedIndex(), 0);
  EXPECT_EQ(view.texts[kTitleEdit], "_x");
  EXPECT_EQ(presenter->EntryAt(4)->followAddress, 64);
  EXPECT_EQ(presenter->totalBytes(), 6 * 24640);
}

TEST_F(PresenterTest, TotalsCountTheSplashWhileItsBoxIsOn) {
  Start();
  Rom("small.nes", 24592, 1);
  Rom("large.nes", 40977, 2);
  Add({"small.nes", "large.nes"});
  EXPECT_EQ(view.texts[kTotalLabel], "64k");
  EXPECT_EQ(view.texts[kSizeLabel], "24k");
  Select(1);
  EXPECT_EQ(view.texts[kSizeLabel], "40k");

  view.SetChecked(kSplashCheck, true);
  presenter->OnSplashCheck();
  EXPECT_EQ(view.texts[kTotalLabel], "139k");
  EXPECT_FALSE(view.readOnly.count(kSplashEdit));
  view.SetChecked(kSplashCheck, false);
  presenter->OnSplashCheck();
  EXPECT_EQ(view.texts[kTotalLabel], "64k");
  EXPECT_TRUE(view.readOnly.count(kSplashEdit));
  EXPECT_FALSE(view.disabled.count(kSplashChooser));
}

}  // namespace
}  // namespace zorbly::app::testing
