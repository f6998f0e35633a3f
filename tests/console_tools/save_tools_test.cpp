// Saves backed up, verified and restored through the real loader on the
// virtual console, for every backup type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "console_tools_rig.h"
#include "core/console/loader_calls.h"
#include "core/console/save_transfer.h"
#include "remote_protocol.h"

namespace zorbly::console_tools {
namespace {

using console::LoaderCalls;
using console::SaveMemory;

struct SaveCase {
  const char* save;
  std::uint32_t type;
  std::uint32_t fileBytes;
};

const SaveCase kSaves[] = {
    {"sram32k", 1, 0x8000},   {"sram64k", 2, 0x10000}, {"sram128k", 2, 0x20000}, {"flash64k", 3, 0x10000},
    {"eeprom512", 4, 512},    {"eeprom8k", 5, 0x2000}, {"flash128k", 6, 0x20000}, {"cartflash", 7, 0x100000},
};

// The file layout: EEPROM blocks in the order their bits travel.
std::vector<std::uint8_t> AsFile(std::span<const std::uint8_t> cells, std::uint32_t type) {
  std::vector<std::uint8_t> bytes(cells.begin(), cells.end());
  if (type == protocol::kSaveEeprom512 || type == protocol::kSaveEeprom8K) {
    for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) std::reverse(bytes.begin() + at, bytes.begin() + at + 8);
  }
  return bytes;
}

// What a long read showed; cancels once `cancelAfter` bytes were read.
struct ProgressLog : console_tools::QuietStatus {
  std::vector<std::uint64_t> done;
  std::uint64_t total = 0;
  int shown = 0;
  std::uint64_t cancelAfter = ~std::uint64_t{0};
  void ShowProgress() override { ++shown; }
  void RemoveProgress() override { --shown; }
  void StreamProgress(std::uint64_t bytes, std::uint64_t of) override {
    done.push_back(bytes);
    total = of;
  }
  bool CancelRequested() override { return !done.empty() && done.back() >= cancelAfter; }
};

struct SaveRig : Rig {
  SaveMemory memory;
  explicit SaveRig(const SaveCase& c) : Rig(Options("rom", c.save)) {}

  // Starts the loader and asks what the backup memory is.
  bool Start() {
    cable::DownloadReport report = session->StartLoader();
    if (!report.ok()) return false;
    LoaderCalls calls(session->protocol());
    memory.type = report.cartridge->saveType.value_or(0);
    return calls.MapperInfo(memory.mapperPresent) == cable::CableStatus::kOk;
  }
  std::span<std::uint8_t> cells() { return cable->slot().saveData; }
};

TEST(SaveTools, BackupVerifyRestoreEveryType) {
  for (const SaveCase& c : kSaves) {
    SCOPED_TRACE(c.save);
    SaveRig rig(c);
    ASSERT_TRUE(rig.Start());
    EXPECT_EQ(rig.memory.type, c.type);
    if (rig.memory.type != c.type) continue;
    const std::vector<std::uint8_t> original = Noise(rig.cells().size(), c.type * 31);
    std::copy(original.begin(), original.end(), rig.cells().begin());
    const std::vector<std::uint8_t> expectedFile = AsFile(std::span(original).first(c.fileBytes), c.type);
    LoaderCalls calls(rig.session->protocol());

    ProgressLog progress;
    console::SaveOutcome backup = console::BackupSaveToFile(calls, rig.fs, rig.memory, "game.sav", &progress);
    ASSERT_TRUE(backup.ok) << backup.message;
    EXPECT_EQ(rig.fs.FileBytes("game.sav"), expectedFile);
    EXPECT_EQ(progress.shown, 0) << "the progress is taken down";
    if (c.fileBytes >= 0x8000) {
      ASSERT_FALSE(progress.done.empty());
      EXPECT_TRUE(std::is_sorted(progress.done.begin(), progress.done.end()));
      // Banked SRAM behind a mapper is read as two banks even where they are one.
      EXPECT_EQ(progress.total, c.type == protocol::kSaveSramBanked ? 0x20000u : c.fileBytes);
      EXPECT_EQ(progress.done.back(), progress.total);
    }

    console::SaveOutcome same = console::VerifySaveAgainstFile(calls, rig.fs, rig.memory, "game.sav");
    EXPECT_TRUE(same.ok) << same.message;

    std::vector<std::uint8_t> edited = expectedFile;
    edited[c.fileBytes / 2] ^= 0x5A;
    rig.fs.SetFile("edited.sav", edited);
    console::SaveOutcome differs = console::VerifySaveAgainstFile(calls, rig.fs, rig.memory, "edited.sav");
    EXPECT_FALSE(differs.ok);
    EXPECT_NE(differs.message.find("0x" + [&] {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%X", c.fileBytes / 2);
      return std::string(hex);
    }()), std::string::npos) << differs.message;

    console::SaveOutcome restore = console::RestoreSaveFromFile(calls, rig.fs, rig.memory, "edited.sav");
    ASSERT_TRUE(restore.ok) << restore.message;
    EXPECT_EQ(restore.backupPath, "edited-console.sav");
    EXPECT_EQ(rig.fs.FileBytes("edited-console.sav"), expectedFile);  // what the console held
    EXPECT_EQ(AsFile(rig.cells().first(c.fileBytes), c.type), edited);
  }
}

TEST(SaveTools, RestoreRefusesAFileOfTheWrongSize) {
  SaveRig rig(kSaves[0]);  // SRAM 32 KB
  ASSERT_TRUE(rig.Start());
  const std::vector<std::uint8_t> before(rig.cells().begin(), rig.cells().end());
  LoaderCalls calls(rig.session->protocol());
  for (std::size_t size : {std::size_t{0}, std::size_t{512}, std::size_t{0x8001}, std::size_t{0x10000}}) {
    SCOPED_TRACE(size);
    rig.fs.SetFile("wrong.sav", std::vector<std::uint8_t>(size, 0x11));
    console::SaveOutcome outcome = console::RestoreSaveFromFile(calls, rig.fs, rig.memory, "wrong.sav");
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.message.find("Nothing was written"), std::string::npos) << outcome.message;
    EXPECT_FALSE(rig.fs.Exists("wrong-console.sav"));
    EXPECT_EQ(std::vector<std::uint8_t>(rig.cells().begin(), rig.cells().end()), before);
  }
}

TEST(SaveTools, BackupNeverOverwritesTheKeptCopy) {
  SaveRig rig(kSaves[0]);
  ASSERT_TRUE(rig.Start());
  LoaderCalls calls(rig.session->protocol());
  rig.fs.SetFile("game.sav", std::vector<std::uint8_t>(0x8000, 1));
  rig.fs.SetFile("game-console.sav", std::vector<std::uint8_t>{7});
  console::SaveOutcome restore = console::RestoreSaveFromFile(calls, rig.fs, rig.memory, "game.sav");
  ASSERT_TRUE(restore.ok) << restore.message;
  EXPECT_EQ(restore.backupPath, "game-console-2.sav");
  EXPECT_EQ(rig.fs.FileBytes("game-console.sav"), std::vector<std::uint8_t>{7});
}

// However large the file, the messages give its real size.
TEST(SaveTools, FilesOfTheWrongSizeAreToldByTheirRealSize) {
  SaveRig rig(kSaves[0]);  // SRAM 32 KB
  ASSERT_TRUE(rig.Start());
  LoaderCalls calls(rig.session->protocol());
  for (std::size_t size : {std::size_t{0x8001}, std::size_t{40u << 20}}) {
    SCOPED_TRACE(size);
    rig.fs.SetFile("big.sav", std::vector<std::uint8_t>(size, 0x11));
    const std::string told = "holds " + std::to_string(size) + " bytes";
    console::SaveOutcome verify = console::VerifySaveAgainstFile(calls, rig.fs, rig.memory, "big.sav");
    EXPECT_FALSE(verify.ok);
    EXPECT_NE(verify.message.find("the file " + std::to_string(size)), std::string::npos) << verify.message;
    console::SaveOutcome restore = console::RestoreSaveFromFile(calls, rig.fs, rig.memory, "big.sav");
    EXPECT_NE(restore.message.find(told), std::string::npos) << restore.message;
    const std::optional<std::string> problem = console::CheckBackupFile(rig.fs, "big.sav");
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find(told), std::string::npos) << *problem;
  }
  rig.fs.SetFile("ok.sav", std::vector<std::uint8_t>(512, 0));
  EXPECT_FALSE(console::CheckBackupFile(rig.fs, "ok.sav"));  // some type has this size
  EXPECT_EQ(console::CheckBackupFile(rig.fs, "missing.sav"), "Could not read missing.sav (no such file).");
}

TEST(SaveTools, NoBackupMemory) {
  Rig rig(Rig::Options("rom", "none"));
  ASSERT_TRUE(rig.session->StartLoader().ok());
  LoaderCalls calls(rig.session->protocol());
  rig.fs.SetFile("game.sav", std::vector<std::uint8_t>(0x8000, 1));
  EXPECT_FALSE(console::BackupSaveToFile(calls, rig.fs, {}, "out.sav").ok);
  EXPECT_FALSE(rig.fs.Exists("out.sav"));
  EXPECT_FALSE(console::RestoreSaveFromFile(calls, rig.fs, {}, "game.sav").ok);
}

}  // namespace
TEST(SaveTools, CancelledBackupWritesNoFile) {
  SaveRig rig(kSaves[7]);  // the 1 MB cartridge-flash save
  ASSERT_TRUE(rig.Start());
  LoaderCalls calls(rig.session->protocol());
  ProgressLog progress;
  progress.cancelAfter = 0x40000;
  console::SaveOutcome backup = console::BackupSaveToFile(calls, rig.fs, rig.memory, "game.sav", &progress);
  EXPECT_FALSE(backup.ok);
  EXPECT_TRUE(backup.cancelled);
  EXPECT_EQ(backup.message, "Cancelled; game.sav was not written.");
  EXPECT_FALSE(rig.fs.Exists("game.sav"));
  EXPECT_EQ(progress.done.back(), 0x40000u);
  EXPECT_EQ(progress.shown, 0);
}

}  // namespace zorbly::console_tools
