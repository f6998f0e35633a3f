// The window's cartridge tools from its presenter down: the presenter over
// SessionConsoleTools over the real loader on the virtual console, with a
// dialog in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "console_tools_rig.h"
#include "core/app/cartridge_tools_presenter.h"
#include "core/app/session_console_tools.h"

namespace zorbly::console_tools {
namespace {

// A dialog kept in memory. It records the info text, the map picture, each message and each
// question the presenter sends, and it answers from fixed replies or from fields a test sets.
// Confirm always says yes, AskErase always picks erase, and ChooseFolder always gives none.
class MemoryToolsView : public app::CartridgeToolsView {
 public:
  std::string info;
  console::MapPicture picture;
  std::vector<BuildMessage> messages;
  // Paths handed out by RunFileDialog, front first. Once the queue is empty the dialog returns
  // nullopt, so a test pushes one path for each file dialog it expects the presenter to open.
  std::deque<std::string> answers;
  // Every question passed to Confirm is kept here, so a test can check that a refusal came before
  // any question was asked.
  std::vector<BuildMessage> questions;
  bool busy = false;

  void SetInfoText(std::string_view text) override { info = text; }
  void SetMapPicture(const console::MapPicture& p) override { picture = p; }
  void ShowMessage(const BuildMessage& message) override { messages.push_back(message); }
  bool Confirm(const BuildMessage& question) override {
    questions.push_back(question);
    return true;
  }
  std::optional<app::FileDialogResult> RunFileDialog(const app::FileDialogRequest&) override {
    if (answers.empty()) return std::nullopt;
    std::string path = answers.front();
    answers.pop_front();
    // Only the path is filled in; the other two fields of the result stay empty.
    return app::FileDialogResult{path, "", {}};
  }
  EraseAnswer AskErase(const BuildMessage&) override { return EraseAnswer::kErase; }
  std::optional<std::string> ChooseFolder(std::string_view, const std::string&) override { return std::nullopt; }
  // Empty unless a test sets it; AskDumpSize returns it unchanged and ignores the offered sizes
  // and the default.
  std::optional<std::uint32_t> dumpSize;
  std::optional<std::uint32_t> AskDumpSize(const std::vector<std::uint32_t>&, std::uint32_t) override {
    return dumpSize;
  }
  void SetBusy(bool on) override { busy = on; }
  void ShowWork(std::string_view) override {}
  void EndDialog() override {}
};

// The progress window's Cancel, pressed once the bar has passed `cancelAt` bytes of work.
struct CancellingStatus : QuietStatus {
  // All bits set, so the reported byte count never reaches it and Cancel is never pressed unless a
  // test lowers it.
  std::uint64_t cancelAt = ~std::uint64_t{0};
  std::uint64_t done = 0;
  // Keeps only the latest byte count reported; the second argument is ignored.
  void StreamProgress(std::uint64_t bytes, std::uint64_t) override { done = bytes; }
  // Turns true once the reported progress reaches cancelAt. For example, with cancelAt 0x14000 a
  // report of 0x14000 bytes cancels, while 0x13FFF bytes does not.
  bool CancelRequested() override { return done >= cancelAt; }
};

// Members are built in declaration order, so view and windows exist before tools and presenter
// take references to them. The tools get the rig's cable twice, its file system, the loader's
// bytes and the cancelling status; the presenter gets the view, the tools and "/saves".
struct WindowToolsRig : Rig {
  MemoryToolsView view;
  CancellingStatus windows;
  app::SessionConsoleTools tools{*cable, *cable, fs, std::span<const std::uint8_t>(ConsoleLoader, ConsoleLoaderSize),
                                 windows};
  // "/saves" is where the erase test later finds its kept copy.
  app::CartridgeToolsPresenter presenter{view, &tools, "/saves"};
  explicit WindowToolsRig(const sim::VirtualConsoleOptions& options) : Rig(options) {}
};

TEST(WindowTools, OpeningShowsTheCartridgeAsCartInfoDoes) {
  WindowToolsRig rig(Rig::Options("3", "sram32k"));
  // Start reads the cartridge and fills the info text and the map picture without raising any
  // message.
  rig.presenter.Start();
  EXPECT_TRUE(rig.view.messages.empty());
  EXPECT_NE(rig.view.info.find("Save: SRAM 32 KB (type 1)"), std::string::npos) << rig.view.info;
  EXPECT_GT(rig.view.picture.width, 0);
  // The picture is packed RGB: three bytes per pixel, with no padding between rows.
  EXPECT_EQ(rig.view.picture.rgb.size(),
            static_cast<std::size_t>(rig.view.picture.width) * static_cast<std::size_t>(rig.view.picture.height) * 3);
}

TEST(WindowTools, SaveBackupVerifyAndRestoreSayWhatTheCommandLineSays) {
  WindowToolsRig rig(Rig::Options("rom", "sram32k"));
  std::span<std::uint8_t> cells = rig.cable->slot().saveData;
  ASSERT_EQ(cells.size(), 0x8000u);
  // Each cell gets i*7, truncated to a byte, so a shifted or partial copy would not match `held`.
  for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<std::uint8_t>(i * 7);
  const std::vector<std::uint8_t> held(cells.begin(), cells.end());

  rig.view.answers.push_back("/saves/game.sav");
  rig.presenter.OnSaveBackup();
  // Each operation ends in exactly one message, so the count rises by one after each step below.
  ASSERT_EQ(rig.view.messages.size(), 1u);
  EXPECT_EQ(rig.view.messages[0].text,
            "Backup memory: SRAM 32 KB (type 1)\nSaved 32768 bytes of SRAM 32 KB to /saves/game.sav.");
  EXPECT_EQ(rig.view.messages[0].icon, MessageIcon::kInformation);
  EXPECT_EQ(rig.fs.FileBytes("/saves/game.sav"), std::optional<std::vector<std::uint8_t>>(held));

  rig.view.answers.push_back("/saves/game.sav");
  rig.presenter.OnSaveVerify();
  ASSERT_EQ(rig.view.messages.size(), 2u);
  EXPECT_EQ(rig.view.messages[1].icon, MessageIcon::kInformation) << rig.view.messages[1].text;

  // A changed file written back; what the console held is kept beside it.
  std::vector<std::uint8_t> changed(0x8000, 0x5A);
  // Every byte of the restore file is 0x5A, which differs from the i*7 pattern, so the write shows
  // in `cells`.
  rig.fs.SetFile("/saves/other.sav", changed);
  rig.view.answers.push_back("/saves/other.sav");
  rig.presenter.OnSaveRestore();
  ASSERT_EQ(rig.view.messages.size(), 3u);
  EXPECT_EQ(rig.view.messages[2].icon, MessageIcon::kInformation) << rig.view.messages[2].text;
  // `cells` is a span over the slot's save memory, so it sees what the console now holds.
  EXPECT_TRUE(std::equal(cells.begin(), cells.end(), changed.begin()));

  // A file of the wrong size is refused before the console is touched.
  rig.fs.SetFile("/saves/short.sav", std::vector<std::uint8_t>(100, 1));
  rig.view.answers.push_back("/saves/short.sav");
  // The save is 0x8000 bytes, so a 100-byte file must be refused.
  rig.presenter.OnSaveRestore();
  ASSERT_EQ(rig.view.messages.size(), 4u);
  EXPECT_EQ(rig.view.messages[3].icon, MessageIcon::kError);
  EXPECT_TRUE(std::equal(cells.begin(), cells.end(), changed.begin()));
  // The busy state is cleared again even after a refused restore.
  EXPECT_FALSE(rig.view.busy);
}

TEST(WindowTools, DumpReplacesTheFileTheUserAgreedToAndVerifiesAgainstIt) {
  WindowToolsRig rig(Rig::Options("5"));  // 1 MB flash
  const std::vector<std::uint8_t> noise = Noise(0x40000, 9);
  // The first 0x40000 bytes are written one 16-bit word at a time, low byte first, because Poke
  // takes words.
  for (std::size_t i = 0; i + 1 < noise.size(); i += 2) {
    rig.cable->slot().flash->Poke(static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(noise[i] | noise[i + 1] << 8));
  }
  // The save dialog asked before this file may be replaced.
  rig.fs.SetFile("/dumps/cart.gba", std::vector<std::uint8_t>{1, 2, 3});
  rig.view.answers.push_back("/dumps/cart.gba");
  rig.presenter.OnDump();
  ASSERT_EQ(rig.view.messages.size(), 1u);
  EXPECT_EQ(rig.view.messages[0].icon, MessageIcon::kInformation) << rig.view.messages[0].text;
  // The file must equal the whole cartridge up to its capacity, not only the 0x40000 bytes poked
  // above.
  EXPECT_EQ(rig.fs.FileBytes("/dumps/cart.gba"), rig.cable->slot().CartridgeBytes(rig.cable->slot().capacity));

  rig.view.answers.push_back("/dumps/cart.gba");
  rig.presenter.OnVerifyCartridge();
  ASSERT_EQ(rig.view.messages.size(), 2u);
  EXPECT_EQ(rig.view.messages[1].icon, MessageIcon::kInformation) << rig.view.messages[1].text;
}

// A ROM cartridge does not say its size: the window asks instead of
// pointing at a command-line option.
TEST(WindowTools, ARomCartridgeIsDumpedAtTheSizePicked) {
  WindowToolsRig rig(Rig::Options("rom"));
  // The size the view hands back when asked; the file below must have exactly this length.
  rig.view.dumpSize = 0x100000;
  rig.view.answers.push_back("/dumps/rom.gba");
  rig.presenter.OnDump();
  ASSERT_EQ(rig.view.messages.size(), 1u);
  EXPECT_EQ(rig.view.messages[0].icon, MessageIcon::kInformation) << rig.view.messages[0].text;
  // A message containing "--" would mean it points at a command-line option.
  EXPECT_EQ(rig.view.messages[0].text.find("--"), std::string::npos) << rig.view.messages[0].text;
  ASSERT_TRUE(rig.fs.FileBytes("/dumps/rom.gba"));
  EXPECT_EQ(rig.fs.FileBytes("/dumps/rom.gba")->size(), 0x100000u);
}

TEST(WindowTools, EraseKeepsACopyInTheGivenFolder) {
  WindowToolsRig rig(Rig::Options("rom", "sram32k"));
  std::span<std::uint8_t> cells = rig.cable->slot().saveData;
  std::fill(cells.begin(), cells.end(), std::uint8_t{0x42});
  // No path is queued, so the copy kept before the erase gets its place without a file dialog.
  rig.presenter.OnSaveErase();
  ASSERT_EQ(rig.view.messages.size(), 1u);
  EXPECT_EQ(rig.view.messages[0].icon, MessageIcon::kInformation) << rig.view.messages[0].text;
  // rfind with a start position of 0 returns 0 only when the text begins with this prefix.
  EXPECT_EQ(rig.view.messages[0].text.rfind("Backup memory: SRAM 32 KB (type 1)\n", 0), 0u);
  // Erased cells read 0xFF.
  EXPECT_TRUE(std::all_of(cells.begin(), cells.end(), [](std::uint8_t b) { return b == 0xFF; }));
  // The copy holds the save as it was before the erase: 0x8000 bytes of 0x42.
  EXPECT_EQ(rig.fs.FileBytes("/saves/console-save-before-erase.sav"), std::vector<std::uint8_t>(0x8000, 0x42));
}

// Nothing is erased when its copy can't be kept; a file that can't be a
// save is refused before the user is asked, with the console untouched.
TEST(WindowTools, EraseWithoutItsCopyAndRestoreOfAShortFileLeaveTheSave) {
  WindowToolsRig rig(Rig::Options("rom", "sram32k"));
  std::span<std::uint8_t> cells = rig.cable->slot().saveData;
  std::fill(cells.begin(), cells.end(), std::uint8_t{0x42});
  // Every commit now fails, so the copy can't be kept, and the erase must stop with the save still
  // holding 0x42.
  rig.fs.FailCommits(true);
  rig.presenter.OnSaveErase();
  ASSERT_EQ(rig.view.messages.size(), 1u);
  EXPECT_EQ(rig.view.messages[0].icon, MessageIcon::kError) << rig.view.messages[0].text;
  EXPECT_NE(rig.view.messages[0].text.find("/saves/console-save-before-erase.sav"), std::string::npos)
      << rig.view.messages[0].text;
  EXPECT_TRUE(std::all_of(cells.begin(), cells.end(), [](std::uint8_t b) { return b == 0x42; }));
  // Commits work again for the restore below.
  rig.fs.FailCommits(false);

  rig.fs.SetFile("/saves/short.sav", std::vector<std::uint8_t>(1000, 0x11));
  rig.view.answers.push_back("/saves/short.sav");
  rig.presenter.OnSaveRestore();
  // The size check runs before Confirm, so no question was recorded.
  EXPECT_TRUE(rig.view.questions.empty());
  ASSERT_EQ(rig.view.messages.size(), 2u);
  EXPECT_EQ(rig.view.messages[1].text.rfind("Can't restore the save: /saves/short.sav holds 1000 bytes", 0), 0u)
      << rig.view.messages[1].text;
  EXPECT_NE(rig.view.messages[1].text.find("the console was not touched"), std::string::npos);
  EXPECT_TRUE(std::all_of(cells.begin(), cells.end(), [](std::uint8_t b) { return b == 0x42; }));
}

TEST(WindowTools, AReplyBitSpoiltOnTheLinkStillGivesTheRightBackup) {
  WindowToolsRig rig(Rig::Options("rom", "sram32k"));
  std::span<std::uint8_t> cells = rig.cable->slot().saveData;
  const std::vector<std::uint8_t> held = Noise(cells.size(), 22);
  std::copy(held.begin(), held.end(), cells.begin());
  // Upload and LoaderInfo, CartInfo (4 words), LoaderInfo again, MapperInfo twice: then the save.
  rig.cable->FlipReplyWord(1 + 3 + 1 + 2 + 100);
  rig.view.answers.push_back("/saves/game.sav");
  rig.presenter.OnSaveBackup();
  ASSERT_EQ(rig.view.messages.size(), 1u);
  EXPECT_EQ(rig.view.messages[0].icon, MessageIcon::kInformation) << rig.view.messages[0].text;
  EXPECT_EQ(rig.fs.FileBytes("/saves/game.sav"), held);
}

TEST(WindowTools, CancelInARestorePutsTheSaveBackAndSaysSo) {
  WindowToolsRig rig(Rig::Options("rom", "flash64k"));
  std::span<std::uint8_t> cells = rig.cable->slot().saveData;
  const std::vector<std::uint8_t> held = Noise(cells.size(), 21);
  std::copy(held.begin(), held.end(), cells.begin());
  // 0x10000 bytes matches the size of the 64 KB flash save.
  rig.fs.SetFile("/saves/other.sav", std::vector<std::uint8_t>(0x10000, 0x33));
  rig.view.answers.push_back("/saves/other.sav");
  // 0x14000 is 0x4000 past the save's 0x10000 bytes; the comment places that a quarter into the
  // write.
  rig.windows.cancelAt = 0x14000;  // a quarter into the write
  rig.presenter.OnSaveRestore();
  ASSERT_EQ(rig.view.messages.size(), 1u);
  EXPECT_EQ(rig.view.messages[0].text,
            "Backup memory: flash 64 KB (type 3)\nCancelled; the save was put back as it was and read back; a copy of "
            "it is in /saves/other-console.sav.");
  EXPECT_EQ(rig.view.messages[0].icon, MessageIcon::kInformation) << "a cancel the user asked for";
  // A cancel shows the tools' own caption.
  EXPECT_EQ(rig.view.messages[0].caption, kOwnCaption);
  EXPECT_TRUE(std::equal(cells.begin(), cells.end(), held.begin()));
  // The copy's name is the chosen file's name with "-console" added before ".sav".
  EXPECT_EQ(rig.fs.FileBytes("/saves/other-console.sav"), held);
}

}  // namespace
}  // namespace zorbly::console_tools
