#include <gtest/gtest.h>

#include <set>

#include "app/presenter_fixture.h"

namespace zorbly::app::testing {
namespace {

const std::uint32_t kOpenFlags = 0x81004;

TEST_F(PresenterTest, LocateEmulatorStoresTheChosenPathOnlyOnOk) {
  Start();
  view.AnswerCancel();
  EXPECT_TRUE(presenter->OnSysCommand(16));
  EXPECT_EQ(Setting(setting::kKorvatine), "<missing>");
  view.AnswerPath("C:\\emu\\Korvatine.GBA");
  EXPECT_TRUE(presenter->OnSysCommand(16 | 0x3));  // the low four bits are the platform's
  EXPECT_EQ(Setting(setting::kKorvatine), "C:\\emu\\Korvatine.GBA");
  EXPECT_EQ(view.dialogs.back(),
            (FileDialogRequest{FileDialogRequest::Kind::kOpen, "Locate Korvatine.GBA...",
                               {{"Korvatine.GBA", "Korvatine.GBA"}, {"*.*", "*.*"}}, "", "", kOpenFlags}));
  EXPECT_FALSE(presenter->OnSysCommand(0xF060));  // SC_CLOSE: the platform's
  EXPECT_EQ(view.dialogs.size(), 2u);
}

TEST_F(PresenterTest, LocateDatabaseStoresThePathUnderTheKindTheFileTurnsOutToBe) {
  struct Case {
    std::string contents;
    std::string goodnes;
    std::string famicart;
  };
  const std::string chosen = "C:\\db\\chosen.lst";
  const Case cases[] = {
      {zorbly::testing::GoodNesText({{"Game", 1}}), chosen, "C:\\work\\goodFamicart.lst"},
      {"C\r\n", "<missing>", chosen},
      {"neither\r\n", "<missing>", "C:\\work\\goodFamicart.lst"},
  };
  for (const Case& c : cases) {
    fs.RemoveFile(kIniPath);
    fs.SetFile(chosen, c.contents);
    view = FakeMainWindowView();
    Start();
    view.AnswerPath(chosen);
    EXPECT_TRUE(presenter->OnSysCommand(32));
    EXPECT_EQ(Setting(setting::kGoodNes), c.goodnes);
    EXPECT_EQ(Setting(setting::kFamicart), c.famicart);
    EXPECT_EQ(view.dialogs.back(),
              (FileDialogRequest{FileDialogRequest::Kind::kOpen, "",
                                 {{"*.lst;*.db;*.dat", "*.lst;*.db;*.dat"}, {"*.*", "*.*"}}, "", "", kOpenFlags}));
  }
  // The loaded titles name files added afterwards.
  fs.SetFile(chosen, zorbly::testing::GoodNesText({{"Dr. Space (U)", RomCrc()}}));
  view.AnswerPath(chosen);
  presenter->OnSysCommand(32);
  Rom("x.nes");
  Add({"x.nes"});
  EXPECT_EQ(view.Titles(), std::vector<std::string>{"Dr"});
}

// The two download options live in the system menu, ticked from keys of
// our own; the program's original keys are left alone.
TEST_F(PresenterTest, DownloadOptionsAreTickedFromTheirKeysAndStoredWhenChanged) {
  Start("[config]\r\nchangedonly=1\r\nusedownload=1\r\n");
  EXPECT_EQ(view.menuChecks, (std::set<unsigned>{kChangedOnlyCommand}));
  EXPECT_FALSE(presenter->downloadChoices().verify);
  EXPECT_TRUE(presenter->downloadChoices().changedOnly);

  EXPECT_TRUE(presenter->OnSysCommand(kVerifyWriteCommand));
  EXPECT_TRUE(presenter->OnSysCommand(kChangedOnlyCommand | 0x2));  // the platform's low bits
  EXPECT_EQ(view.menuChecks, (std::set<unsigned>{kVerifyWriteCommand}));
  EXPECT_TRUE(presenter->downloadChoices().verify);
  EXPECT_FALSE(presenter->downloadChoices().changedOnly);
  EXPECT_EQ(Setting(setting::kVerifyWrite), "1");
  EXPECT_EQ(Setting(setting::kChangedOnly), "0");
  EXPECT_EQ(Setting(setting::kUseDownload), "1");

  // A fresh start reads them back.
  view = FakeMainWindowView();
  Start();
  EXPECT_EQ(view.menuChecks, (std::set<unsigned>{kVerifyWriteCommand}));
}

// What the menu shows ticked is what the download is asked for.
TEST_F(PresenterTest, TickedDownloadOptionsReachTheDownload) {
  fs.SetFile("C:\\work\\Korvatine.GBA", std::string(100, 'E'));
  Start("[config]\r\nkorvatine=C:\\work\\Korvatine.GBA\r\noutputfile=C:\\out\\x.gba\r\nusedownload=1\r\n");
  AddTitles({"a"});
  presenter->OnBuild();
  presenter->OnSysCommand(kChangedOnlyCommand);
  presenter->OnBuild();
  presenter->OnSysCommand(kVerifyWriteCommand);
  presenter->OnSysCommand(kChangedOnlyCommand);
  presenter->OnBuild();
  ASSERT_EQ(downloadChoices.size(), 3u);
  EXPECT_FALSE(downloadChoices[0].verify || downloadChoices[0].changedOnly);
  EXPECT_TRUE(!downloadChoices[1].verify && downloadChoices[1].changedOnly);
  EXPECT_TRUE(downloadChoices[2].verify && !downloadChoices[2].changedOnly);
}

TEST_F(PresenterTest, CartridgeToolsRunFromTheSystemMenuWithTheWindowBusy) {
  Start();
  view.duringTools = [&] {
    EXPECT_TRUE(presenter->busy());
    presenter->OnSysCommand(kCartridgeToolsCommand);  // not a second time meanwhile
  };
  EXPECT_TRUE(presenter->OnSysCommand(kCartridgeToolsCommand));
  EXPECT_EQ(view.toolsRuns, 1);
  EXPECT_FALSE(presenter->busy());
}

TEST_F(PresenterTest, ChoosersPutThePathInTheirEditOnlyOnOk) {
  Start();
  view.texts[kOutputEdit] = "old.gba";
  presenter->OnChooseOutput();
  EXPECT_EQ(view.texts[kOutputEdit], "old.gba");
  EXPECT_EQ(view.dialogs.back(), (FileDialogRequest{FileDialogRequest::Kind::kSave, "",
                                                    {{"*.GBA", "*.GBA"}, {"*.*", "*.*"}}, "GBA", ".", 0x80004}));
  view.AnswerPath("C:\\out\\new.GBA");
  presenter->OnChooseOutput();
  EXPECT_EQ(view.texts[kOutputEdit], "C:\\out\\new.GBA");

  // The splash edit takes the path even while it is read-only.
  ASSERT_TRUE(view.readOnly.count(kSplashEdit));
  view.AnswerPath("C:\\pics\\s.raw");
  presenter->OnChooseSplash();
  EXPECT_EQ(view.texts[kSplashEdit], "C:\\pics\\s.raw");
  EXPECT_EQ(view.dialogs.back(),
            (FileDialogRequest{FileDialogRequest::Kind::kOpen, "Choose splash screen...",
                               {{"*.raw;*.bin", "*.raw;*.bin"}, {"*.*", "*.*"}}, "", "", kOpenFlags}));
  presenter->OnChooseSplash();
  EXPECT_EQ(view.texts[kSplashEdit], "C:\\pics\\s.raw");
}

TEST_F(PresenterTest, CloseWritesTheCheckStatesAndANonEmptySplashPath) {
  Start("[config]\r\nflag190k=5\r\nusedownload=1\r\nsplashfile=C:\\old.raw\r\noutputfile=keep.gba\r\n");
  view.SetChecked(kDownloadCheck, false);
  view.SetChecked(kAutonumberCheck, true);
  view.texts[kSplashEdit] = "";
  view.texts[kOutputEdit] = "changed.gba";
  presenter->OnClose();
  EXPECT_TRUE(view.ended);
  EXPECT_EQ(Setting(setting::kFlag190k), "1");
  EXPECT_EQ(Setting(setting::kSaveList), "0");
  EXPECT_EQ(Setting(setting::kAutonumber), "1");
  EXPECT_EQ(Setting(setting::kUseSplash), "0");
  EXPECT_EQ(Setting(setting::kSplashFile), "C:\\old.raw");
  EXPECT_EQ(Setting(setting::kUseDownload), "1");
  EXPECT_EQ(Setting(setting::kOutputFile), "keep.gba");

  // A splash path longer than 255 characters is stored whole.
  const std::string longPath = "C:\\" + std::string(300, 'p') + ".raw";
  view = FakeMainWindowView();
  Start();
  view.texts[kSplashEdit] = longPath;
  presenter->OnClose();
  EXPECT_EQ(Setting(setting::kSplashFile), longPath);
}

class BuildTest : public PresenterTest {
 protected:
  void SetUp() override {
    fs.SetFile("C:\\work\\Korvatine.GBA", std::string(100, 'E'));
    Rom("a.nes", 24592, 1);
    Rom("b.nes", 24592, 2);
  }
  void StartWithList(const std::string& ini = "[config]\r\nkorvatine=C:\\work\\Korvatine.GBA\r\n") {
    Start(ini);
    Add({"a.nes", "b.nes"});
  }
  static BuildMessage Done() { return {"Done!", "Zorbly-Quellcord 1.1", MessageIcon::kNone}; }
};

TEST_F(BuildTest, EmptyListBuildsNothingAndSaysSo) {
  Start();
  view.texts[kOutputEdit] = "C:\\out\\x.gba";
  presenter->OnBuild();
  EXPECT_EQ(view.messages, std::vector<BuildMessage>{kEmptyListMessage});
  EXPECT_EQ(Setting(setting::kOutputFile), "<missing>");
  EXPECT_FALSE(fs.FileText("C:\\out\\x.gba"));
}

TEST_F(BuildTest, BuildCommitsThePanelWritesTheImageAndSaysDone) {
  StartWithList();
  view.texts[kOutputEdit] = "C:\\out\\x.gba";
  view.texts[kFollowAddressEdit] = "0100";
  view.SetChecked(kSaveListCheck, true);
  presenter->OnBuild();
  EXPECT_EQ(view.messages, std::vector<BuildMessage>{Done()});
  EXPECT_EQ(presenter->EntryAt(0)->followAddress, 64);
  EXPECT_EQ(Setting(setting::kOutputFile), "C:\\out\\x.gba");
  ASSERT_TRUE(fs.FileBytes("C:\\out\\x.gba"));
  EXPECT_EQ(fs.FileBytes("C:\\out\\x.gba")->size(), 100u + 2 * 24640u);
  EXPECT_EQ(fs.FileText(kSavedPath), "C:\\roms\\a.nes\r\nC:\\roms\\b.nes\r\n");
  EXPECT_TRUE(downloads.empty());
  EXPECT_EQ(view.busyChanges, (std::vector<bool>{true, false}));
}

TEST_F(BuildTest, EmptyOutputPathRunsTheChooser) {
  StartWithList();
  presenter->OnBuild();  // chooser cancelled: silent
  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(view.dialogs.back().kind, FileDialogRequest::Kind::kSave);

  view.AnswerPath("C:\\out\\chosen.GBA");
  presenter->OnBuild();
  EXPECT_EQ(view.texts[kOutputEdit], "C:\\out\\chosen.GBA");
  EXPECT_EQ(view.messages, std::vector<BuildMessage>{Done()});
  EXPECT_TRUE(fs.FileBytes("C:\\out\\chosen.GBA"));
}

TEST_F(BuildTest, MissingEmulatorRunsLocateOnceThenReports) {
  StartWithList("[config]\r\nkorvatine=C:\\nowhere\\Korvatine.GBA\r\n");
  view.texts[kOutputEdit] = "C:\\out\\x.gba";
  presenter->OnBuild();  // locate cancelled
  EXPECT_EQ(view.dialogs.back().title, "Locate Korvatine.GBA...");
  EXPECT_EQ(view.messages, (std::vector<BuildMessage>{
                               {"Can't open C:\\nowhere\\Korvatine.GBA.", "Oh no!", MessageIcon::kError}}));
  view.messages.clear();
  view.AnswerPath("C:\\work\\Korvatine.GBA");
  presenter->OnBuild();
  EXPECT_EQ(view.messages, std::vector<BuildMessage>{Done()});
}

TEST_F(BuildTest, DownloadRunsAfterTheBuildMessagesAndBeforeDone) {
  struct Case {
    DownloadResult result;
    bool done;
  };
  const Case cases[] = {
      {DownloadResult::kFinished, true},
      {DownloadResult::kCableMissing, false},
      {DownloadResult::kCancelled, false},
      {DownloadResult::kFailed, false},
  };
  fs.SetFile("C:\\pics\\bad.raw", std::string(100, 'S'));
  for (const Case& c : cases) {
    view = FakeMainWindowView();
    downloads.clear();
    downloadResult = c.result;
    StartWithList("[config]\r\nkorvatine=C:\\work\\Korvatine.GBA\r\nusedownload=1\r\nusesplash=1\r\n"
                  "splashfile=C:\\pics\\bad.raw\r\noutputfile=C:\\out\\x.gba\r\n");
    std::size_t messagesBefore = 0;
    bool busyDuring = false;
    duringDownload = [&] {
      messagesBefore = view.messages.size();
      busyDuring = view.busy;
    };
    presenter->OnBuild();
    EXPECT_EQ(downloads, std::vector<std::string>{"C:\\out\\x.gba"});
    EXPECT_EQ(messagesBefore, 1u);  // the splash warning
    EXPECT_TRUE(busyDuring);
    EXPECT_EQ(view.messages.size(), c.done ? 2u : 1u);
    if (c.done) {
      EXPECT_EQ(view.messages.back(), Done());
    }
    EXPECT_FALSE(view.ended);
    EXPECT_FALSE(view.busy);
    EXPECT_FALSE(presenter->busy());
  }
}

// The window passes its download choices and shows what the download
// reports before "Done!".
TEST_F(BuildTest, DownloadGetsTheWindowsChoicesAndItsNotesAreShown) {
  StartWithList("[config]\r\nkorvatine=C:\\work\\Korvatine.GBA\r\nusedownload=1\r\noutputfile=C:\\out\\x.gba\r\n");
  presenter->OnBuild();
  ASSERT_EQ(downloadChoices.size(), 1u);
  EXPECT_FALSE(downloadChoices[0].verify);
  EXPECT_FALSE(downloadChoices[0].changedOnly);
  EXPECT_EQ(view.messages, std::vector<BuildMessage>{Done()});

  view.messages.clear();
  presenter->SetDownloadChoices({.verify = true, .changedOnly = true});
  downloadNotes = {"Verified: all 3 blocks match.", "A second line."};
  presenter->OnBuild();
  ASSERT_EQ(downloadChoices.size(), 2u);
  EXPECT_TRUE(downloadChoices[1].verify);
  EXPECT_TRUE(downloadChoices[1].changedOnly);
  EXPECT_EQ(view.messages,
            (std::vector<BuildMessage>{
                {"Verified: all 3 blocks match.\nA second line.", kOwnCaption, MessageIcon::kNone}, Done()}));
}

// What the download asks (overwrite the next image, replace a loader
// cartridge, finish an interrupted write) is a Yes/No box of the window's.
TEST_F(BuildTest, DownloadQuestionsAreYesNoBoxesAndTheirAnswerGoesBack) {
  for (const bool yes : {false, true}) {
    view = FakeMainWindowView();
    askAnswers.clear();
    askDuringDownload = true;
    view.yesToQuestions = yes;
    StartWithList("[config]\r\nkorvatine=C:\\work\\Korvatine.GBA\r\nusedownload=1\r\noutputfile=C:\\out\\x.gba\r\n");
    presenter->OnBuild();
    EXPECT_EQ(askAnswers, std::vector<bool>{yes});
    EXPECT_EQ(view.questions, (std::vector<BuildMessage>{{"Overwrite?", "Zorbly", MessageIcon::kWarning}}));
  }
}

TEST_F(BuildTest, WithoutACableBackendTheWindowSaysSoAndStays) {
  withDownload = false;
  StartWithList("[config]\r\nkorvatine=C:\\work\\Korvatine.GBA\r\nusedownload=1\r\noutputfile=C:\\out\\x.gba\r\n");
  presenter->OnBuild();
  EXPECT_EQ(view.messages, std::vector<BuildMessage>{kCableMissingMessage});
  EXPECT_FALSE(view.ended);
  // A second attempt tries again.
  presenter->OnBuild();
  EXPECT_EQ(view.messages.size(), 2u);
}

TEST_F(BuildTest, TheWindowIgnoresItsCommandsWhileADownloadRuns) {
  StartWithList("[config]\r\nkorvatine=C:\\work\\Korvatine.GBA\r\nusedownload=1\r\noutputfile=C:\\out\\x.gba\r\n");
  Rom("c.nes", 24592, 3);
  duringDownload = [&] {
    presenter->OnBuild();
    presenter->OnClose();
    presenter->OnRemove();
    presenter->OnSort();
    presenter->OnMoveDelta(1);
    presenter->OnDropFiles({kRomDir + "\\c.nes"});
    view.AnswerPath("C:\\emu\\Korvatine.GBA");
    presenter->OnSysCommand(16);
  };
  presenter->OnBuild();
  EXPECT_EQ(downloads.size(), 1u);
  EXPECT_FALSE(view.ended);
  EXPECT_EQ(view.Titles(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Setting(setting::kKorvatine), "C:\\work\\Korvatine.GBA");
  EXPECT_EQ(view.messages, std::vector<BuildMessage>{Done()});
}

}  // namespace
}  // namespace zorbly::app::testing
