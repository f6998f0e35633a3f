#include <gtest/gtest.h>

#include <iterator>
#include <set>

#include "app/presenter_fixture.h"

namespace zorbly::app::testing {
namespace {

TEST_F(PresenterTest, FreshStartShowsAnEmptyCollapsedWindowAndStoresTheFamicartDefault) {
  view.width = 635;
  Start();
  EXPECT_EQ(view.caption, "Zorbly-Quellcord 1.1");
  EXPECT_EQ(view.menu, (std::vector<MenuItem>{{16, "Locate Korvatine.GBA...", true},
                                              {32, "Locate GoodNES database...", false},
                                              {32, "Locate Famicart database...", false},
                                              {kVerifyWriteCommand, "Verify after writing", true},
                                              {kChangedOnlyCommand, "Write only changed blocks", false},
                                              {kCartridgeToolsCommand, "Cartridge tools...", true}}));
  EXPECT_TRUE(view.menuChecks.empty());
  EXPECT_EQ(view.limits[kTitleEdit], 31u);
  EXPECT_EQ(view.limits[kFollowAddressEdit], 4u);

  EXPECT_FALSE(presenter->expanded());
  EXPECT_EQ(view.texts[kToggleButton], "More >>");
  EXPECT_EQ(view.width, 317);

  for (ControlId id : {kTitleEdit, kFileNameLabel, kSizeLabel, kFollowAddressEdit}) EXPECT_EQ(view.texts[id], "") << id;
  EXPECT_TRUE(PanelDisabled());
  EXPECT_TRUE(view.checked.empty());
  EXPECT_EQ(view.texts[kTotalLabel], "0k");
  EXPECT_EQ(view.texts[kOutputEdit], "");
  EXPECT_EQ(view.texts[kSplashEdit], "");
  EXPECT_TRUE(view.readOnly.count(kSplashEdit));
  EXPECT_EQ(presenter->selectedIndex(), -1);

  EXPECT_EQ(presenter->settingsPath(), kIniPath);
  EXPECT_EQ(presenter->savedListPath(), kSavedPath);
  EXPECT_EQ(fs.FilePaths(), std::vector<std::string>{kIniPath});
  EXPECT_EQ(Setting(setting::kFamicart), "C:\\work\\goodFamicart.lst");
}

TEST_F(PresenterTest, SystemMenuLeavesOutItemsWhoseStringIsEmpty) {
  struct Case {
    std::vector<int> emptyStrings;
    std::vector<MenuItem> menu;
  };
  const Case cases[] = {
      {{101}, {{32, "Locate GoodNES database...", false}, {32, "Locate Famicart database...", false}}},
      {{102, 103}, {{16, "Locate Korvatine.GBA...", true}}},
      {{101, 102, 103}, {}},
  };
  for (const Case& c : cases) {
    view = FakeMainWindowView();
    for (int id : c.emptyStrings) view.strings[id] = "";
    Start();
    std::vector<MenuItem> located;  // the items of the string table
    for (const MenuItem& item : view.menu) {
      if (item.command < kVerifyWriteCommand) located.push_back(item);
    }
    EXPECT_EQ(located, c.menu);
  }
}

TEST_F(PresenterTest, StoredSettingsSetTheControls) {
  Start("[config]\r\nflag190k=5\r\nsavelist=1\r\nautonumber=1\r\noutputfile=C:\\out\\all.gba\r\n"
        "splashfile=C:\\pics\\s.raw\r\nusesplash=1\r\nusedownload=1\r\n");
  for (ControlId id : {kFlag190kCheck, kSaveListCheck, kAutonumberCheck, kSplashCheck, kDownloadCheck})
    EXPECT_TRUE(view.IsChecked(id)) << id;
  EXPECT_EQ(view.texts[kOutputEdit], "C:\\out\\all.gba");
  EXPECT_EQ(view.texts[kSplashEdit], "C:\\pics\\s.raw");
  EXPECT_FALSE(view.readOnly.count(kSplashEdit));
  EXPECT_EQ(view.texts[kTotalLabel], "75k");
}

TEST_F(PresenterTest, IntegerSettingsThatDoNotStartWithADigitLeaveTheBoxOff) {
  Start("[config]\r\nflag190k=on\r\nautonumber=-1\r\nusesplash= \r\n");
  EXPECT_TRUE(view.checked.empty());
  EXPECT_EQ(view.texts[kTotalLabel], "0k");
}

TEST_F(PresenterTest, DatabasesLoadAtStartAndNameAddedEntries) {
  Rom("a.nes", 24592, 1);
  Rom("b.nes", 24592, 2);
  Rom("c.nes", 24592, 3);
  FamicartFile("C:\\db\\fami.lst", {{RomCrc(24592, 2), "Famicart_B (U)", 40, 300}});
  fs.SetFile("C:\\db\\good.dat", zorbly::testing::GoodNesText({{"Good A (U)", RomCrc(24592, 1)}}));
  Start("[config]\r\ngoodnes=C:\\db\\good.dat\r\nfamicart=C:\\db\\fami.lst\r\n");
  Add({"a.nes", "b.nes", "c.nes"});
  EXPECT_EQ(view.Titles(), (std::vector<std::string>{"Good A", "Famicart_B (U)", "c"}));
  EXPECT_EQ(presenter->EntryAt(1)->flags, 40);
  EXPECT_EQ(presenter->EntryAt(1)->followAddress, 300);
  EXPECT_EQ(Setting(setting::kFamicart), "C:\\db\\fami.lst");
}

TEST_F(PresenterTest, SavedListIsRestoredOnlyWithTheBoxOn) {
  Rom("one.nes", 24592, 1);
  Rom("two.nes", 40977, 2);
  fs.SetFile(kSavedPath, "C:\\roms\\one.nes\r\nC:\\roms\\missing.nes\r\nno separator\r\nC:\\roms\\two.nes");
  for (bool on : {false, true}) {
    view = FakeMainWindowView();
    Start(on ? "[config]\r\nsavelist=1\r\n" : "[config]\r\nsavelist=0\r\n");
    if (!on) {
      EXPECT_TRUE(view.list.empty());
      EXPECT_EQ(presenter->selectedIndex(), -1);
      continue;
    }
    EXPECT_EQ(view.Titles(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(view.selection, 0);
    EXPECT_EQ(presenter->selectedIndex(), 0);
    EXPECT_EQ(view.texts[kTitleEdit], "one");
    EXPECT_EQ(view.texts[kTotalLabel], "64k");
    EXPECT_EQ(Setting(setting::kLastDir), "<missing>");
  }
}

TEST_F(PresenterTest, ToggleHalvesAndDoublesTheOuterWidth) {
  view.width = 1270;
  Start();
  EXPECT_EQ(view.width, 635);
  const std::set<ControlId> panel(std::begin(kPanelControls), std::end(kPanelControls));
  EXPECT_EQ(view.hidden, panel) << "collapsed, the right half takes no focus";
  presenter->OnToggleDetailPanel();
  EXPECT_TRUE(view.hidden.empty());
  EXPECT_TRUE(presenter->expanded());
  EXPECT_EQ(view.texts[kToggleButton], "<< Hide");
  EXPECT_EQ(view.width, 1270);
  presenter->OnToggleDetailPanel();
  presenter->OnListDoubleClick();  // a double click toggles too
  EXPECT_EQ(view.width, 1270);
  presenter->OnToggleDetailPanel();
  EXPECT_EQ(view.width, 635);
  EXPECT_EQ(view.texts[kToggleButton], "More >>");
  EXPECT_EQ(view.hidden, panel);
  presenter->OnToggleDetailPanel();
  view.width = 635;  // an odd expanded width loses a pixel
  presenter->OnToggleDetailPanel();
  EXPECT_EQ(view.width, 317);
  presenter->OnToggleDetailPanel();
  EXPECT_EQ(view.width, 634);
}

TEST(PresenterCommand, OnlyTheEnterCommandIsSwallowed) {
  EXPECT_TRUE(MainWindowPresenter::SwallowsCommand(1));
  EXPECT_FALSE(MainWindowPresenter::SwallowsCommand(2));                // Escape
  EXPECT_FALSE(MainWindowPresenter::SwallowsCommand(1 | (1u << 16)));   // id 1 with a notification
  EXPECT_FALSE(MainWindowPresenter::SwallowsCommand(1020));
}

}  // namespace
}  // namespace zorbly::app::testing

namespace zorbly::app::testing {
namespace {

TEST_F(PresenterTest, UnwritableSettingsStillLoadTheDefaultFamicartListAndStillClose) {
  FamicartFile("C:\\work\\goodFamicart.lst", {{RomCrc(), "From the default list", 1, 2}});
  fs.FailCommits(true);
  Start();
  EXPECT_EQ(Setting(setting::kFamicart), "<missing>");
  Rom("x.nes");
  Add({"x.nes"});
  EXPECT_EQ(view.Titles(), std::vector<std::string>{"From the default list"});
  presenter->OnClose();
  EXPECT_TRUE(view.ended);
  EXPECT_EQ(fs.FileText(kIniPath), std::nullopt);
}

}  // namespace
}  // namespace zorbly::app::testing
