#include "core/app/cartridge_tools_presenter.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/app/main_window_presenter.h"

namespace zorbly::app::testing {
namespace {

class FakeToolsView : public CartridgeToolsView {
 public:
  std::string info;
  int pictureWidth = -1;
  std::vector<BuildMessage> messages;
  std::vector<BuildMessage> questions;
  bool answerYes = true;
  std::vector<FileDialogRequest> dialogs;
  std::deque<std::string> answers;  // empty: cancelled
  std::vector<bool> busyChanges;
  bool ended = false;

  void SetInfoText(std::string_view text) override { info = text; }
  void SetMapPicture(const console::MapPicture& picture) override { pictureWidth = picture.width; }
  void ShowMessage(const BuildMessage& message) override { messages.push_back(message); }
  bool Confirm(const BuildMessage& question) override {
    questions.push_back(question);
    return answerYes;
  }
  std::optional<FileDialogResult> RunFileDialog(const FileDialogRequest& request) override {
    dialogs.push_back(request);
    if (answers.empty()) return std::nullopt;
    std::string path = answers.front();
    answers.pop_front();
    const std::size_t slash = path.find_last_of('\\');
    return FileDialogResult{path, slash == std::string::npos ? "" : path.substr(0, slash), {}};
  }
  std::deque<EraseAnswer> eraseAnswers;  // empty: as answerYes says
  std::deque<std::optional<std::string>> folders;
  std::vector<std::string> folderStarts;
  std::vector<std::string> work;
  EraseAnswer AskErase(const BuildMessage& question) override {
    questions.push_back(question);
    if (eraseAnswers.empty()) return answerYes ? EraseAnswer::kErase : EraseAnswer::kStop;
    EraseAnswer answer = eraseAnswers.front();
    eraseAnswers.pop_front();
    return answer;
  }
  std::optional<std::string> ChooseFolder(std::string_view, const std::string& initial) override {
    folderStarts.push_back(initial);
    if (folders.empty()) return std::nullopt;
    std::optional<std::string> folder = folders.front();
    folders.pop_front();
    return folder;
  }
  std::optional<std::uint32_t> dumpSize;  // the size picked; unset: backed out
  std::vector<std::vector<std::uint32_t>> sizeQuestions;
  std::optional<std::uint32_t> AskDumpSize(const std::vector<std::uint32_t>& sizes, std::uint32_t) override {
    sizeQuestions.push_back(sizes);
    return dumpSize;
  }
  void SetBusy(bool busy) override { busyChanges.push_back(busy); }
  void ShowWork(std::string_view what) override { work.emplace_back(what); }
  void EndDialog() override { ended = true; }
};

// Records each call; answers with `result`, one message saying which call.
class FakeTools : public ConsoleTools {
 public:
  std::vector<std::string> calls;
  bool ok = true;
  std::function<void()> during;
  std::optional<std::string> answer;  // what the tool says; unset: the call

  ToolResult Answer(std::string call) {
    calls.push_back(call);
    if (during) during();
    ToolResult result;
    result.ok = ok;
    result.messages.push_back(
        {answer.value_or(call), "Zorbly for Quellcord", ok ? MessageIcon::kInformation : MessageIcon::kError});
    return result;
  }
  ToolResult ReadCartridge(CartridgeReport& report) override {
    if (ok) {
      report.text = "cartridge: 8 MB flash\n";
      report.capacity = capacity;
      report.picture.width = 320;
    }
    ToolResult result = Answer("read");
    result.messages.clear();  // the description is shown in the dialog
    return result;
  }
  ToolResult DumpCartridge(const std::string& path, std::optional<std::uint32_t> size) override {
    return Answer("dump " + path + (size ? " " + std::to_string(*size) : ""));
  }
  ToolResult VerifyCartridge(const std::string& path) override { return Answer("verify " + path); }
  ToolResult BackupSave(const std::string& path) override { return Answer("backup " + path); }
  ToolResult RestoreSave(const std::string& path) override { return Answer("restore " + path); }
  ToolResult VerifySave(const std::string& path) override { return Answer("save verify " + path); }
  std::optional<std::string> fileProblem;
  std::uint32_t capacity = 0x800000;
  std::optional<std::string> CheckSaveFile(const std::string&) override { return fileProblem; }
  ToolResult EraseSave(const std::string& folder) override { return Answer("erase " + folder); }
  std::string EraseCopyPath(const std::string& folder) override { return folder + "\\console-save-before-erase.sav"; }
};

class CartridgeToolsTest : public ::testing::Test {
 protected:
  FakeToolsView view;
  FakeTools tools;
  CartridgeToolsPresenter presenter{view, &tools, "C:\\Users\\me\\Documents"};
};

TEST_F(CartridgeToolsTest, OpeningReadsTheCartridgeAndShowsItsMap) {
  presenter.Start();
  EXPECT_EQ(tools.calls, std::vector<std::string>{"read"});
  EXPECT_EQ(view.info, "cartridge: 8 MB flash\n");
  EXPECT_EQ(view.pictureWidth, 320);
  EXPECT_EQ(view.busyChanges, (std::vector<bool>{true, false}));
  EXPECT_TRUE(view.messages.empty());

  // A failed read leaves no stale description behind.
  tools.ok = false;
  presenter.OnRead();
  EXPECT_EQ(view.info, "The cartridge has not been read.");
  EXPECT_EQ(view.pictureWidth, 0);
}

// Each file tool: its dialog, then the tool with the chosen path, then what
// the tool said. A cancelled dialog runs nothing.
TEST_F(CartridgeToolsTest, FileToolsAskForTheirFileThenRun) {
  struct Case {
    void (CartridgeToolsPresenter::*action)();
    FileDialogRequest::Kind kind;
    std::string title;
    std::string pattern;
    std::string call;
    std::string work;
  };
  presenter.Start();  // the cartridge says its size: a dump asks none
  const Case cases[] = {
      {&CartridgeToolsPresenter::OnDump, FileDialogRequest::Kind::kSave, "Dump the cartridge to...", "*.GBA",
       "dump C:\\f", "Dumping the cartridge..."},
      {&CartridgeToolsPresenter::OnVerifyCartridge, FileDialogRequest::Kind::kOpen,
       "Verify the cartridge against...", "*.GBA", "verify C:\\f", "Comparing the cartridge..."},
      {&CartridgeToolsPresenter::OnSaveBackup, FileDialogRequest::Kind::kSave, "Back up the save to...", "*.sav",
       "backup C:\\f", "Backing up the save..."},
      {&CartridgeToolsPresenter::OnSaveRestore, FileDialogRequest::Kind::kOpen, "Restore the save from...",
       "*.sav", "restore C:\\f", "Restoring the save..."},
      {&CartridgeToolsPresenter::OnSaveVerify, FileDialogRequest::Kind::kOpen, "Verify the save against...",
       "*.sav", "save verify C:\\f", "Comparing the save..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    view = FakeToolsView();
    tools.calls.clear();
    (presenter.*c.action)();  // cancelled
    EXPECT_TRUE(tools.calls.empty());
    view.answers.push_back("C:\\f");
    (presenter.*c.action)();
    ASSERT_EQ(view.dialogs.size(), 2u);
    const FileDialogRequest& request = view.dialogs[1];
    EXPECT_EQ(request.kind, c.kind);
    EXPECT_EQ(request.title, c.title);
    EXPECT_EQ(request.filters.at(0).second, c.pattern);
    // A save dialog asks before it lets a file be replaced; an open one
    // takes only files that exist.
    EXPECT_TRUE(request.flags & (c.kind == FileDialogRequest::Kind::kSave ? kOfnOverwritePrompt : kOfnFileMustExist));
    EXPECT_EQ(tools.calls, std::vector<std::string>{c.call});
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text.substr(1), c.call.substr(1));
    EXPECT_EQ(view.busyChanges, (std::vector<bool>{true, false}));
    // The status windows say what the tool does until its phases say more.
    EXPECT_EQ(view.work, std::vector<std::string>{c.work});
  }
}

TEST_F(CartridgeToolsTest, RestoreAndEraseRunOnlyAfterAYes) {
  view.answers.push_back("C:\\saves\\game.sav");
  view.answerYes = false;
  presenter.OnSaveRestore();
  presenter.OnSaveErase();
  EXPECT_TRUE(tools.calls.empty());
  ASSERT_EQ(view.questions.size(), 2u);
  EXPECT_NE(view.questions[0].text.find("C:\\saves\\game.sav"), std::string::npos);
  EXPECT_EQ(view.questions[1].icon, MessageIcon::kWarning);

  view.answerYes = true;
  view.answers.push_back("C:\\saves\\game.sav");
  presenter.OnSaveRestore();
  presenter.OnSaveErase();
  EXPECT_EQ(tools.calls, (std::vector<std::string>{"restore C:\\saves\\game.sav", "erase C:\\saves"}));
}

TEST_F(CartridgeToolsTest, NothingElseRunsAndTheDialogStaysWhileAToolWorks) {
  presenter.Start();
  tools.calls.clear();
  view.answers.push_back("C:\\f");
  tools.during = [&] {
    EXPECT_TRUE(presenter.busy());
    view.answers.push_back("C:\\g");
    presenter.OnSaveBackup();
    presenter.OnRead();
    presenter.OnSaveErase();
    presenter.OnClose();
  };
  presenter.OnDump();
  EXPECT_EQ(tools.calls, std::vector<std::string>{"dump C:\\f"});
  EXPECT_FALSE(view.ended);
  presenter.OnClose();
  EXPECT_TRUE(view.ended);
}

// The tools speak the command line's words; in the window's boxes they
// carry the program's caption and begin with a capital, as the questions do.
TEST_F(CartridgeToolsTest, AnswersAndQuestionsAreOurOwnBoxes) {
  const struct {
    std::string said;
    std::string shown;
  } cases[] = {{"backup memory: SRAM (type 1)\nsaved 32768 bytes", "Backup memory: SRAM (type 1)\nsaved 32768 bytes"},
               {"Restored 1048576 bytes.", "Restored 1048576 bytes."},
               {"0x08000000 differs", "0x08000000 differs"},
               {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    view = FakeToolsView();
    tools.answer = c.said;
    view.answers.push_back("C:\\f");
    presenter.OnSaveBackup();
    EXPECT_EQ(view.messages, (std::vector<BuildMessage>{{c.shown, kOwnCaption, MessageIcon::kInformation}}));
  }
  view.answerYes = false;
  view.answers.push_back("C:\\f");
  presenter.OnSaveRestore();
  presenter.OnSaveErase();
  ASSERT_EQ(view.questions.size(), 2u);
  for (const BuildMessage& question : view.questions) {
    EXPECT_EQ(question.caption, kOwnCaption);
    EXPECT_TRUE(question.text[0] >= 'A' && question.text[0] <= 'Z') << question.text;
  }
}

// A file that can't be a save is refused before the question, and the
// console is not touched.
TEST_F(CartridgeToolsTest, RestoreRefusesABadFileBeforeAsking) {
  tools.fileProblem = "C:\\saves\\short.sav holds 1000 bytes, which is no backup memory's size";
  view.answers.push_back("C:\\saves\\short.sav");
  presenter.OnSaveRestore();
  EXPECT_TRUE(view.questions.empty());
  EXPECT_TRUE(tools.calls.empty());
  EXPECT_EQ(view.messages,
            (std::vector<BuildMessage>{{"Can't restore the save: C:\\saves\\short.sav holds 1000 bytes, which is no "
                                        "backup memory's size; the console was not touched",
                                        kOwnCaption, MessageIcon::kError}}));
}

// The erase's copy goes to the user's documents, or the folder of the last
// save file chosen; the question names file and folder, and No picks
// another folder and asks again.
TEST_F(CartridgeToolsTest, EraseNamesItsCopyAndLetsTheUserMoveIt) {
  view.eraseAnswers = {CartridgeToolsView::EraseAnswer::kOtherFolder, CartridgeToolsView::EraseAnswer::kOtherFolder,
                       CartridgeToolsView::EraseAnswer::kErase};
  view.folders = {std::nullopt, std::string("D:\\keep")};
  presenter.OnSaveErase();
  ASSERT_EQ(view.questions.size(), 3u);
  for (const char* part : {"console-save-before-erase.sav", "C:\\Users\\me\\Documents"}) {
    EXPECT_NE(view.questions[0].text.find(part), std::string::npos) << part;
  }
  EXPECT_NE(view.questions[2].text.find("D:\\keep"), std::string::npos);
  EXPECT_EQ(view.folderStarts, (std::vector<std::string>{"C:\\Users\\me\\Documents", "C:\\Users\\me\\Documents"}));
  EXPECT_EQ(tools.calls, std::vector<std::string>{"erase D:\\keep"});

  // A save file chosen later moves the default; Cancel erases nothing.
  tools.calls.clear();
  view.answers.push_back("E:\\games\\zelda.sav");
  presenter.OnSaveBackup();
  view.questions.clear();
  view.eraseAnswers = {CartridgeToolsView::EraseAnswer::kStop};
  presenter.OnSaveErase();
  ASSERT_EQ(view.questions.size(), 1u);
  EXPECT_NE(view.questions[0].text.find("E:\\games"), std::string::npos);
  EXPECT_EQ(tools.calls, std::vector<std::string>{"backup E:\\games\\zelda.sav"});
  EXPECT_EQ(presenter.keepFolder(), "E:\\games");
}

// A ROM cartridge does not say its size: the window asks, from the sizes
// cartridges come in, before the file; a dump before any read reads first.
TEST_F(CartridgeToolsTest, ARomCartridgesDumpAsksItsSize) {
  tools.capacity = 0;
  presenter.OnDump();  // not read yet: reads, then asks
  EXPECT_EQ(tools.calls, std::vector<std::string>{"read"});
  ASSERT_EQ(view.sizeQuestions.size(), 1u);
  EXPECT_EQ(view.sizeQuestions[0], (std::vector<std::uint32_t>{0x100000, 0x200000, 0x400000, 0x800000, 0x1000000,
                                                                0x2000000}));
  EXPECT_TRUE(view.dialogs.empty()) << "backed out before the file";

  view.dumpSize = 0x400000;
  view.answers.push_back("C:\\rom.gba");
  presenter.OnDump();
  EXPECT_EQ(tools.calls, (std::vector<std::string>{"read", "dump C:\\rom.gba 4194304"}));

  // A read that fails leaves nothing to go by: the next dump reads again.
  tools.ok = false;
  presenter.OnRead();
  tools.calls.clear();
  presenter.OnDump();
  EXPECT_EQ(tools.calls, std::vector<std::string>{"read"});
  EXPECT_EQ(view.sizeQuestions.size(), 2u);
}

TEST(CartridgeToolsWithoutCable, EveryToolSaysTheCableIsMissing) {
  FakeToolsView view;
  CartridgeToolsPresenter presenter(view, nullptr, "x.sav");
  presenter.Start();
  presenter.OnSaveErase();
  EXPECT_EQ(view.messages, (std::vector<BuildMessage>{kCableMissingMessage, kCableMissingMessage}));
  EXPECT_TRUE(view.busyChanges.empty());
}

}  // namespace
}  // namespace zorbly::app::testing
