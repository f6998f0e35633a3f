// The save tools through the console-tools service, over the real loader on
// the virtual console: every backup type moved whole, kept copies that
// match the console before anything is written, cancels that put the save
// back, and answers spoilt on the link that are caught.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "console_tools_rig.h"
#include "core/cable/cable_protocol.h"
#include "core/console/save_transfer.h"
#include "remote_protocol.h"

namespace zorbly::console_tools {
namespace {

using console::ConsoleState;
using console::ToolPhase;
using Bytes = std::vector<std::uint8_t>;

struct SaveCase {
  const char* save;
  std::uint32_t type;
  std::uint32_t fileBytes;
  const char* name;
};

const SaveCase kSaves[] = {
    {"sram32k", 1, 0x8000, "SRAM 32 KB"},
    // Behind a mapper, banked SRAM is kept as two banks even where the part
    // has one (its second bank shows the first again).
    {"sram64k", 2, 0x20000, "banked SRAM (2 banks of 64 KB)"},
    {"sram128k", 2, 0x20000, "banked SRAM (2 banks of 64 KB)"},
    {"flash64k", 3, 0x10000, "flash 64 KB"},
    {"eeprom512", 4, 512, "EEPROM 512 bytes"},
    {"eeprom8k", 5, 0x2000, "EEPROM 8 KB"},
    {"flash128k", 6, 0x20000, "flash 128 KB"},
    {"cartflash", 7, 0x100000, "cartridge flash save area (1 MB)"},
};

// What a backup of these cells holds: EEPROM blocks in the order their bits
// travel, a one-bank part behind a mapper twice.
Bytes AsFile(std::span<const std::uint8_t> cells, const SaveCase& c) {
  Bytes bytes(cells.begin(), cells.end());
  if (c.type == protocol::kSaveEeprom512 || c.type == protocol::kSaveEeprom8K) {
    for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) std::reverse(bytes.begin() + at, bytes.begin() + at + 8);
  }
  while (bytes.size() < c.fileBytes) bytes.insert(bytes.end(), cells.begin(), cells.end());
  return bytes;
}

struct SaveRig : Rig {
  ToolLog log;
  std::unique_ptr<app::ConsoleToolService> service;
  explicit SaveRig(const char* save) : Rig(Options("rom", save)) { service = Service(log); }
  std::span<std::uint8_t> cells() { return cable->slot().saveData; }
  Bytes Cells() { return Bytes(cells().begin(), cells().end()); }
  void Fill(const Bytes& bytes) { std::copy(bytes.begin(), bytes.end(), cells().begin()); }
  std::vector<ToolPhase> Phases() const {
    std::vector<ToolPhase> phases;
    for (const ToolLog::Phase& p : log.phases) phases.push_back(p.phase);
    return phases;
  }
};

TEST(SaveTools, EveryTypeIsBackedUpComparedRestoredAndErasedWhole) {
  for (const SaveCase& c : kSaves) {
    SCOPED_TRACE(c.save);
    SaveRig rig(c.save);
    const Bytes original = Noise(rig.cells().size(), c.type * 31);
    rig.Fill(original);
    const Bytes expectedFile = AsFile(original, c);
    ASSERT_EQ(expectedFile.size(), c.fileBytes);

    console::ToolReport backup = rig.service->BackupSave("game.sav");
    ASSERT_TRUE(backup.ok()) << backup.text;
    EXPECT_EQ(backup.facts, std::vector<std::string>{"backup memory: " + std::string(c.name) + " (type " +
                                                     std::to_string(c.type) + ")"});
    EXPECT_EQ(backup.text, "saved " + std::to_string(c.fileBytes) + " bytes of " + c.name + " to game.sav");
    EXPECT_EQ(rig.fs.FileBytes("game.sav"), expectedFile);
    EXPECT_EQ(rig.Phases(), std::vector<ToolPhase>{ToolPhase::kRead});
    EXPECT_EQ(rig.log.done, c.fileBytes);
    EXPECT_EQ(rig.log.shown, 0) << "the progress is taken down";

    EXPECT_TRUE(rig.service->VerifySave("game.sav").ok());
    // A part whose second bank shows the first takes a change in both.
    const bool mirrored = c.save == std::string("sram64k");
    Bytes edited = expectedFile;
    edited[c.fileBytes - 3] ^= 0x5A;
    if (mirrored) edited[c.fileBytes / 2 - 3] ^= 0x5A;
    rig.fs.SetFile("edited.sav", edited);
    console::ToolReport differs = rig.service->VerifySave("edited.sav");
    EXPECT_FALSE(differs.ok());
    char offset[16];
    std::snprintf(offset, sizeof offset, "0x%X", (mirrored ? c.fileBytes / 2 : c.fileBytes) - 3);
    EXPECT_NE(differs.text.find(std::string("first at offset ") + offset + (mirrored ? " (2 of " : " (1 of ")),
              std::string::npos)
        << differs.text;
    EXPECT_EQ(differs.console, ConsoleState::kUnchanged);

    rig.log.phases.clear();
    console::ToolReport restore = rig.service->RestoreSave("edited.sav");
    ASSERT_TRUE(restore.ok()) << restore.text;
    EXPECT_EQ(restore.filesWritten, std::vector<std::string>{"edited-console.sav"});
    EXPECT_EQ(rig.fs.FileBytes("edited-console.sav"), expectedFile) << "what the console held";
    EXPECT_EQ(restore.console, ConsoleState::kChanged);
    EXPECT_NE(restore.text.find("restored " + std::to_string(c.fileBytes) + " bytes"), std::string::npos);
    EXPECT_EQ(rig.Phases(), (std::vector<ToolPhase>{ToolPhase::kRead, ToolPhase::kWrite, ToolPhase::kCompare}));
    EXPECT_EQ(rig.log.done, 3u * c.fileBytes);
    EXPECT_TRUE(rig.service->VerifySave("edited.sav").ok()) << "restore and verify compare the same bytes";

    rig.log.phases.clear();
    console::ToolReport erase = rig.service->EraseSave({true, "/saves/console-save.sav"});
    ASSERT_TRUE(erase.ok()) << erase.text;
    EXPECT_EQ(erase.filesWritten, std::vector<std::string>{"/saves/console-save-before-erase.sav"});
    EXPECT_EQ(rig.fs.FileBytes("/saves/console-save-before-erase.sav"), edited);
    EXPECT_EQ(rig.Phases(), (std::vector<ToolPhase>{ToolPhase::kRead, ToolPhase::kErase, ToolPhase::kCompare}));
    EXPECT_TRUE(std::all_of(rig.cells().begin(), rig.cells().end(), [](std::uint8_t b) { return b == 0xFF; }));
  }
}

TEST(SaveTools, BothBanksAreKeptWhateverTheyHold) {
  SaveRig rig("sram128k");
  // A blank save, and one whose banks hold the same bytes: 128 KB each time.
  console::ToolReport blank = rig.service->BackupSave("blank.sav");
  ASSERT_TRUE(blank.ok()) << blank.text;
  EXPECT_EQ(rig.fs.FileBytes("blank.sav"), Bytes(0x20000, 0xFF));
  const Bytes bank = Noise(0x10000, 4);
  Bytes twice = bank;
  twice.insert(twice.end(), bank.begin(), bank.end());
  rig.Fill(twice);
  ASSERT_TRUE(rig.service->BackupSave("same.sav").ok());
  EXPECT_EQ(rig.fs.FileBytes("same.sav"), twice);

  // Bank 1 changes; restoring the backup brings it back.
  rig.cells()[0x18000] ^= 0xFF;
  console::ToolReport restore = rig.service->RestoreSave("same.sav");
  ASSERT_TRUE(restore.ok()) << restore.text;
  EXPECT_EQ(rig.Cells(), twice);
  EXPECT_NE(restore.text.find("restored 131072 bytes of banked SRAM (2 banks of 64 KB) from same.sav"),
            std::string::npos)
      << restore.text;

  // A file of one bank does not cover the save: refused before anything is read.
  rig.fs.SetFile("one-bank.sav", bank);
  rig.log.phases.clear();
  console::ToolReport oneBank = rig.service->RestoreSave("one-bank.sav");
  EXPECT_FALSE(oneBank.ok());
  EXPECT_NE(oneBank.text.find("holds 65536 bytes, too small for the console's banked SRAM (2 banks of 64 KB), which "
                              "holds 131072; nothing was written"),
            std::string::npos)
      << oneBank.text;
  EXPECT_TRUE(rig.log.phases.empty());
}

TEST(SaveTools, AFileOfTheWrongSizeIsRefusedBeforeTheSaveIsRead) {
  SaveRig rig("flash64k");
  const Bytes before = Noise(0x10000, 8);
  rig.Fill(before);
  const struct {
    std::size_t bytes;
    const char* says;
  } cases[] = {{0, "too small"}, {0x8000, "too small"}, {0x10001, "too large"}, {40u << 20, "too large"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    rig.fs.SetFile("wrong.sav", Bytes(c.bytes, 0x11));
    rig.log.phases.clear();
    console::ToolReport restore = rig.service->RestoreSave("wrong.sav");
    EXPECT_FALSE(restore.ok());
    EXPECT_EQ(restore.text, "can't restore the save: wrong.sav holds " + std::to_string(c.bytes) + " bytes, " +
                                c.says + " for the console's flash 64 KB, which holds 65536; nothing was written");
    EXPECT_TRUE(rig.log.phases.empty());
    EXPECT_FALSE(rig.fs.Exists("wrong-console.sav"));
    EXPECT_EQ(rig.Cells(), before);
    console::ToolReport verify = rig.service->VerifySave("wrong.sav");
    EXPECT_NE(verify.text.find(std::string(c.says) + " for the console's flash 64 KB"), std::string::npos)
        << verify.text;
  }
  EXPECT_EQ(console::CheckBackupFile(rig.fs, "missing.sav"), "can't read missing.sav: no such file");
  rig.fs.SetFile("odd.sav", Bytes(0x8001, 0));
  EXPECT_NE(console::CheckBackupFile(rig.fs, "odd.sav")->find("holds 32769 bytes, which is no backup memory's size"),
            std::string::npos);
}

TEST(SaveTools, KeptCopiesNeverReplaceAFile) {
  SaveRig rig("sram32k");
  rig.fs.SetFile("game.sav", Bytes(0x8000, 1));
  rig.fs.SetFile("game-console.sav", Bytes{7});
  console::ToolReport restore = rig.service->RestoreSave("game.sav");
  ASSERT_TRUE(restore.ok()) << restore.text;
  EXPECT_EQ(restore.filesWritten, std::vector<std::string>{"game-console-2.sav"});
  EXPECT_EQ(rig.fs.FileBytes("game-console.sav"), Bytes{7});

  rig.fs.SetFile("console-save-before-erase.sav", Bytes{8});
  console::ToolReport erase = rig.service->EraseSave({});
  ASSERT_TRUE(erase.ok()) << erase.text;
  EXPECT_EQ(erase.filesWritten, std::vector<std::string>{"console-save-before-erase-2.sav"});
  EXPECT_EQ(rig.fs.FileBytes("console-save-before-erase-2.sav"), Bytes(0x8000, 1));

  // Without a copy, asked for.
  rig.Fill(Bytes(0x8000, 3));
  console::ToolReport bare = rig.service->EraseSave({false, "console-save.sav"});
  ASSERT_TRUE(bare.ok()) << bare.text;
  EXPECT_TRUE(bare.filesWritten.empty());
  EXPECT_NE(bare.text.find("no copy of it was kept"), std::string::npos);
  EXPECT_FALSE(rig.fs.Exists("console-save-before-erase-3.sav"));
}

TEST(SaveTools, ACancelWhileWritingPutsTheSaveBack) {
  struct Case {
    const char* save;
    bool erase;
    std::uint32_t written;  // before the cancel
  } cases[] = {
      {"flash64k", false, 0x4000},
      {"flash64k", true, 0x4000},
      {"eeprom8k", true, 0x800},
      // Three sectors into a 64 KB block of the area, whose first sector erased it whole.
      {"cartflash", false, 0x46000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.save) + (c.erase ? " erase" : " restore"));
    SaveRig rig(c.save);
    const Bytes original = Noise(rig.cells().size(), 5);
    rig.Fill(original);
    const std::uint32_t bytes = static_cast<std::uint32_t>(original.size());
    rig.fs.SetFile("new.sav", Noise(bytes, 6));
    // Cancelled a little way into the write.
    rig.log.cancelIn = c.erase ? ToolPhase::kErase : ToolPhase::kWrite;
    rig.log.cancelAt = bytes + c.written;
    console::ToolReport report = c.erase ? rig.service->EraseSave({}) : rig.service->RestoreSave("new.sav");
    EXPECT_TRUE(report.cancelled()) << report.text;
    EXPECT_EQ(report.console, ConsoleState::kPutBack);
    const std::string keep = c.erase ? "console-save-before-erase.sav" : "new-console.sav";
    EXPECT_EQ(report.text, "cancelled; the save was put back as it was and read back; a copy of it is in " + keep);
    EXPECT_EQ(rig.Cells(), original);
    EXPECT_EQ(rig.fs.FileBytes(keep), c.save == std::string("eeprom8k") ? AsFile(original, kSaves[5]) : original);
    // Putting back can't itself be cancelled, and says so.
    ASSERT_EQ(rig.log.phases.size(), 4u);
    EXPECT_EQ(rig.log.phases[2].text, "Putting the save back as it was...");
    EXPECT_FALSE(rig.log.phases[2].cancellable);
    EXPECT_EQ(rig.log.shown, 0);
    // The bar goes on to its end through the putting back, never back.
    EXPECT_FALSE(rig.log.wentBack);
    EXPECT_EQ(rig.log.done, rig.log.total);
  }
}

TEST(SaveTools, ACancelBeforeTheWriteLeavesTheSaveAsItWas) {
  SaveRig rig("cartflash");
  const Bytes original = Noise(rig.cells().size(), 9);
  rig.Fill(original);
  rig.log.cancelAt = 0x40000;
  console::ToolReport backup = rig.service->BackupSave("game.sav");
  EXPECT_TRUE(backup.cancelled());
  EXPECT_EQ(backup.text, "cancelled; game.sav was not written");
  EXPECT_FALSE(rig.fs.Exists("game.sav"));
  EXPECT_EQ(rig.log.done, 0x40000u) << "stopped at the next piece";

  rig.fs.SetFile("new.sav", Bytes(original.size(), 0));
  console::ToolReport restore = rig.service->RestoreSave("new.sav");
  EXPECT_TRUE(restore.cancelled());
  EXPECT_EQ(restore.text, "cancelled; nothing was written");
  EXPECT_FALSE(rig.fs.Exists("new-console.sav"));
  EXPECT_EQ(rig.Cells(), original);
}

TEST(SaveTools, AWordSpoiltOnTheLinkIsReadAgain) {
  // The first save word the console gives back after the loader is asked
  // what the save is: the start of the first piece, then its CRC.
  for (std::uint64_t word : {0ull, 4096ull}) {
    SCOPED_TRACE(word);
    SaveRig rig("sram32k");
    const Bytes original = Noise(0x8000, 12);
    rig.Fill(original);
    ASSERT_TRUE(rig.service->VerifySave("missing.sav").text.find("can't read") != std::string::npos);
    // A running loader: the probe (1 word), LoaderInfo twice, MapperInfo twice.
    rig.cable->FlipReplyWord(rig.cable->consoleWordsSent() + 1 + 2 + 2 + word);
    console::ToolReport backup = rig.service->BackupSave("game.sav");
    ASSERT_TRUE(backup.ok()) << backup.text;
    EXPECT_EQ(rig.fs.FileBytes("game.sav"), original);
  }
}

TEST(SaveTools, TheBackupMemoryIsAskedTwiceAndHeldToItsTypes) {
  SaveRig rig("sram32k");
  rig.Fill(Bytes(0x8000, 0x42));
  ASSERT_TRUE(rig.service->BackupSave("first.sav").ok());
  // Running loader: the probe's answer, then the first LoaderInfo answer.
  rig.cable->FlipReplyWord(rig.cable->consoleWordsSent() + 1);
  rig.log.phases.clear();
  console::ToolReport erase = rig.service->EraseSave({});
  EXPECT_FALSE(erase.ok());
  EXPECT_NE(erase.text.find("the loader answered differently when asked again what the backup memory is; nothing "
                            "was read or written"),
            std::string::npos)
      << erase.text;
  EXPECT_TRUE(rig.log.phases.empty());
  EXPECT_EQ(rig.Cells(), Bytes(0x8000, 0x42));
  EXPECT_FALSE(rig.fs.Exists("console-save-before-erase.sav"));
}

TEST(SaveTools, NoBackupMemory) {
  SaveRig rig("none");
  rig.fs.SetFile("game.sav", Bytes(0x8000, 1));
  console::ToolReport backup = rig.service->BackupSave("out.sav");
  EXPECT_FALSE(backup.ok());
  EXPECT_EQ(backup.text, "can't back up the save: no backup memory was found on the cartridge; out.sav was not written");
  EXPECT_FALSE(rig.fs.Exists("out.sav"));
  EXPECT_NE(rig.service->RestoreSave("game.sav").text.find("nothing was written"), std::string::npos);
  EXPECT_NE(rig.service->EraseSave({}).text.find("nothing was erased"), std::string::npos);
}

}  // namespace
}  // namespace zorbly::console_tools
