// Dump and verify through the real loader on the virtual console: what they
// read is what the cartridge holds, a word spoilt on the link is caught, and
// nothing on the cartridge changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

#include "console_tools_rig.h"
#include "core/common/crc32.h"
#include "core/console/cartridge_dump.h"
#include "core/console/cartridge_verify.h"
#include "core/console/loader_calls.h"
#include "core/console/recovery_journal.h"
#include "core/io/memory_state_folder.h"
#include "remote_protocol.h"
#include "sim/cartridge/rom_cartridge.h"

namespace zorbly::console_tools {
namespace {

using console::CartInfoAnswer;
using console::LoaderCalls;

void PokeBytes(sim::FlashCartridge& flash, std::uint32_t offset, const std::vector<std::uint8_t>& bytes) {
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    flash.Poke(offset + static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8));
  }
}

// A rig with the loader started and what it said about the slot.
struct ToolRig : Rig {
  ToolLog log;
  CartInfoAnswer cart;
  std::uint32_t saveType = 0;
  explicit ToolRig(const std::string& cartName, const std::string& save = "none") : Rig(Options(cartName, save)) {}
  bool Start() {
    cable::DownloadReport report = session->StartLoader();
    if (!report.ok()) return false;
    cart = {report.cartridge->cartKind, report.cartridge->capacity, report.cartridge->blockSize};
    saveType = report.cartridge->saveType.value_or(0);
    return true;
  }
  // Fills the first `bytes` of the cartridge with noise.
  void Fill(std::uint32_t bytes, std::uint32_t seed) {
    const std::vector<std::uint8_t> noise = Noise(bytes, seed);
    if (cable->slot().flash) {
      PokeBytes(*cable->slot().flash, 0, noise);
    } else {
      std::vector<std::uint8_t>& rom = cable->slot().rom->bytes();
      std::copy(noise.begin(), noise.end(), rom.begin());
    }
  }
  std::uint32_t CartridgeCrc() const { return Crc32(cable->slot().CartridgeBytes(cable->slot().capacity)); }
};

TEST(CartDump, FileEqualsTheCartridge) {
  struct Case {
    const char* cart;
    std::uint32_t fill;
    std::optional<std::uint32_t> from;
    std::optional<std::uint32_t> size;  // nullopt: the whole capacity
  } cases[] = {
      {"5", 0x100000, std::nullopt, std::nullopt},            // 1 MB, whole
      {"6", 0x200000, std::nullopt, std::nullopt},            // 2 MB, whole
      {"2", 0x100000, 0x08040000, 0x80000},                   // a window by address
      {"3", 0x100000, 0x20000, 0x40003},                      // by offset, a size that is not whole words
      {"9", 0x100000, std::nullopt, 0x100000},
      {"rom", 0x400000, std::nullopt, 0x400000},              // ROM: --size given
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cart);
    ToolRig rig(c.cart);
    rig.Fill(c.fill, 7);
    ASSERT_TRUE(rig.Start());
    const std::uint32_t before = rig.CartridgeCrc();
    LoaderCalls calls(rig.session->protocol());
    console::DumpOutcome outcome =
        console::DumpCartridge(calls, rig.fs, rig.cart, {"dump.bin", c.from, c.size, false}, rig.log);
    ASSERT_TRUE(outcome.report.ok()) << outcome.report.text;
    const std::uint32_t offset = c.from ? *c.from & 0x01FFFFFF : 0;
    const std::uint32_t size = c.size.value_or(rig.cart.capacity);
    EXPECT_EQ(outcome.address, 0x08000000u + offset);
    EXPECT_EQ(outcome.bytes, size);
    EXPECT_EQ(outcome.blocksReadAgain, 0u);
    EXPECT_EQ(rig.fs.FileBytes("dump.bin"), rig.cable->slot().CartridgeBytes(size, offset));
    EXPECT_EQ(rig.CartridgeCrc(), before) << "a dump changes nothing";
  }
}

TEST(CartDump, AWordSpoiltOnTheLinkIsReadAgain) {
  // Words the console gives back: per 128 KB piece first 4 CRC words, then 32,768 data words.
  struct Case {
    const char* what;
    std::uint64_t word;
  } cases[] = {
      {"the data of the second piece", 4 + 32768 + 4 + 100},
      {"a CRC answer", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToolRig rig("3");
    rig.Fill(0x40000, 11);
    ASSERT_TRUE(rig.Start());
    rig.cable->FlipReplyWord(rig.cable->consoleWordsSent() + c.word);
    LoaderCalls calls(rig.session->protocol());
    console::DumpOutcome outcome =
        console::DumpCartridge(calls, rig.fs, rig.cart, {"dump.bin", std::nullopt, 0x40000, false}, rig.log);
    ASSERT_TRUE(outcome.report.ok()) << outcome.report.text;
    EXPECT_EQ(outcome.blocksReadAgain, 1u);
    EXPECT_NE(outcome.report.text.find("1 block read again"), std::string::npos) << outcome.report.text;
    EXPECT_EQ(rig.fs.FileBytes("dump.bin"), rig.cable->slot().CartridgeBytes(0x40000));
  }
}

TEST(CartDump, RefusesBeforeReadingAnything) {
  struct Case {
    const char* cart;
    std::optional<std::uint32_t> from;
    std::optional<std::uint32_t> size;
    bool existing;
    const char* says;
  } cases[] = {
      {"3", std::nullopt, 0x1000, true, "already exists (give --force"},
      {"rom", std::nullopt, std::nullopt, false, "--size BYTES"},
      {"none", std::nullopt, std::nullopt, false, "--size BYTES"},
      {"3", 0x0A000000, 0x1000, false, "not in cartridge space"},
      {"3", 0x08000002, 0x1000, false, "multiple of 4"},
      {"3", 0x09FFF000, 0x2000, false, "the size must be between 1 and 4096"},
      {"3", std::nullopt, 0, false, "the size must be"},
      {"5", 0x08100000, std::nullopt, false, "past the cartridge's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    ToolRig rig(c.cart);
    ASSERT_TRUE(rig.Start());
    if (c.existing) rig.fs.SetFile("dump.bin", std::vector<std::uint8_t>{1, 2, 3});
    const std::uint64_t words = rig.cable->linkWordsSent();
    LoaderCalls calls(rig.session->protocol());
    console::DumpOutcome outcome =
        console::DumpCartridge(calls, rig.fs, rig.cart, {"dump.bin", c.from, c.size, false}, rig.log);
    EXPECT_FALSE(outcome.report.ok());
    EXPECT_NE(outcome.report.text.find(c.says), std::string::npos) << outcome.report.text;
    EXPECT_EQ(rig.cable->linkWordsSent(), words);
    if (c.existing) {
      EXPECT_EQ(rig.fs.FileBytes("dump.bin"), (std::vector<std::uint8_t>{1, 2, 3}));
    } else {
      EXPECT_FALSE(rig.fs.Exists("dump.bin"));
    }
  }
}

TEST(CartDump, ForceReplacesAnExistingFile) {
  ToolRig rig("5");
  rig.Fill(0x10000, 3);
  ASSERT_TRUE(rig.Start());
  rig.fs.SetFile("dump.bin", std::vector<std::uint8_t>{1, 2, 3});
  LoaderCalls calls(rig.session->protocol());
  console::DumpOutcome outcome =
      console::DumpCartridge(calls, rig.fs, rig.cart, {"dump.bin", std::nullopt, 0x10000, true}, rig.log);
  ASSERT_TRUE(outcome.report.ok()) << outcome.report.text;
  EXPECT_EQ(rig.fs.FileBytes("dump.bin"), rig.cable->slot().CartridgeBytes(0x10000));
}

// An image of `bytes` whose header carries this title and game code.
std::vector<std::uint8_t> Image(std::uint32_t bytes, const char* title, const char* code, std::uint32_t seed) {
  std::vector<std::uint8_t> image = Noise(bytes, seed);
  const std::vector<std::uint8_t> header = sim::RomCartridge::MakeHeader(title, code);
  std::copy(header.begin(), header.end(), image.begin());
  return image;
}

// Ctrl+C in the middle of a dump or a compare stops it between pieces and
// says what was left: no dump file (an earlier one kept), nothing compared
// in part taken for a match, the cartridge unchanged.
TEST(CartTools, ACancelStopsBetweenPiecesAndSaysWhatWasLeft) {
  ToolRig rig("3");
  rig.Fill(0x100000, 5);
  ASSERT_TRUE(rig.Start());
  const std::uint32_t before = rig.CartridgeCrc();
  LoaderCalls calls(rig.session->protocol());

  rig.fs.SetFile("dump.bin", std::vector<std::uint8_t>{'o', 'l', 'd'});
  rig.log.cancelAt = 0x40000;
  console::DumpOutcome dump =
      console::DumpCartridge(calls, rig.fs, rig.cart, {"dump.bin", std::nullopt, 0x100000, true}, rig.log);
  EXPECT_TRUE(dump.report.cancelled()) << dump.report.text;
  EXPECT_EQ(dump.report.text, "cancelled; dump.bin was not written");
  EXPECT_LT(rig.log.done, 0x100000u) << "it stopped before the end";
  EXPECT_EQ(rig.fs.FileBytes("dump.bin"), (std::vector<std::uint8_t>{'o', 'l', 'd'})) << "the earlier dump is kept";

  // 16 erase blocks a call: the whole 8 MB takes two.
  rig.fs.SetFile("image.gba", rig.cable->slot().CartridgeBytes(rig.cart.capacity));
  rig.log = {};
  rig.log.cancelAt = 0x400000;
  console::VerifyOutcome verify = console::VerifyCartridge(calls, rig.fs, rig.cart, "image.gba", rig.log);
  EXPECT_TRUE(verify.report.cancelled()) << verify.report.text;
  EXPECT_FALSE(verify.report.ok());
  EXPECT_EQ(verify.report.text, "cancelled before the whole image was compared");
  EXPECT_EQ(rig.CartridgeCrc(), before);
}

TEST(CartVerify, MatchesWhatTheCartridgeHoldsAndNamesTheBlockOfOneBit) {
  struct Case {
    const char* cart;
    std::uint32_t imageBytes;
    std::uint32_t flipAt;        // offset of the bit flipped on the cartridge
    std::uint32_t blockAddress;  // the erase block it lies in
    const char* unit;
  } cases[] = {
      {"3", 0x90001, 0x7FFFF, 0x08040000, "erase blocks"},  // 256 KB blocks
      {"5", 0x30000, 0x10000, 0x08010000, "erase blocks"},  // 64 KB blocks
      {"rom", 0x50000, 0x4FFFF, 0x08040000, "64 KB blocks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cart);
    ToolRig rig(c.cart);
    const std::vector<std::uint8_t> image = Image(c.imageBytes, "SOMEGAME", "SGME", 5);
    if (rig.cable->slot().flash) {
      PokeBytes(*rig.cable->slot().flash, 0, image);
      if (image.size() % 2) rig.cable->slot().flash->Poke(c.imageBytes - 1, 0xFF00 | image.back());
    } else {
      std::copy(image.begin(), image.end(), rig.cable->slot().rom->bytes().begin());
    }
    rig.fs.SetFile("image.gba", image);
    ASSERT_TRUE(rig.Start());
    const std::uint32_t before = rig.CartridgeCrc();
    LoaderCalls calls(rig.session->protocol());
    console::VerifyOutcome same = console::VerifyCartridge(calls, rig.fs, rig.cart, "image.gba", rig.log);
    EXPECT_TRUE(same.report.ok()) << same.report.text;
    EXPECT_EQ(same.start, 0x08000000u);
    EXPECT_NE(same.report.text.find(std::string("match")), std::string::npos) << same.report.text;
    EXPECT_EQ(rig.CartridgeCrc(), before) << "a verify changes nothing";

    std::vector<std::uint8_t> edited = image;
    edited[c.flipAt] ^= 0x10;
    rig.fs.SetFile("edited.gba", edited);
    console::VerifyOutcome differs = console::VerifyCartridge(calls, rig.fs, rig.cart, "edited.gba", rig.log);
    EXPECT_FALSE(differs.report.ok());
    EXPECT_TRUE(differs.differs);
    EXPECT_EQ(differs.blocksDiffering, 1u);
    EXPECT_EQ(differs.firstDifferingBlock, c.blockAddress);
    char address[16];
    std::snprintf(address, sizeof address, "0x%08X", c.blockAddress);
    EXPECT_NE(differs.report.text.find(std::string("1 of ") + std::to_string(differs.blocksCompared) + " " + c.unit +
                                   " differ, the first at " + address),
              std::string::npos)
        << differs.report.text;
  }
}

TEST(CartVerify, LooksWhereTheDownloadPutsTheImage) {
  // The cartridge starts with the loader's own image; the image sits over an
  // earlier copy of itself at 0x08068000, in the middle of an erase block.
  ToolRig rig("3");
  sim::FlashCartridge& flash = *rig.cable->slot().flash;
  PokeBytes(flash, 0, Image(0x20000, "GBA_Loader32", "GL32", 1));
  const std::vector<std::uint8_t> image = Image(0x50000, "KORVATINE", "KRVE", 2);
  PokeBytes(flash, 0x68000, image);
  rig.fs.SetFile("image.gba", image);
  ASSERT_TRUE(rig.Start());
  LoaderCalls calls(rig.session->protocol());
  console::VerifyOutcome outcome = console::VerifyCartridge(calls, rig.fs, rig.cart, "image.gba", rig.log);
  EXPECT_TRUE(outcome.report.ok()) << outcome.report.text;
  EXPECT_EQ(outcome.start, 0x08068000u);
  EXPECT_TRUE(outcome.earlierCopy);
  EXPECT_EQ(outcome.blocksCompared, 2u);  // 0x08040000 (from 0x08068000) and 0x08080000

  // A slot answer spoilt on the link (off its 32 KB step) is not compared at.
  rig.cable->FlipReplyWord(rig.cable->consoleWordsSent() + 4);  // the header's 4 words, then the answer
  console::VerifyOutcome spoilt = console::VerifyCartridge(calls, rig.fs, rig.cart, "image.gba", rig.log);
  EXPECT_FALSE(spoilt.report.ok());
  EXPECT_FALSE(spoilt.differs);
  EXPECT_NE(spoilt.report.text.find("does not hold its header; nothing was compared"), std::string::npos)
      << spoilt.report.text;
}

TEST(CartVerify, RefusesWhatCannotBeCompared) {
  struct Case {
    const char* cart;
    std::optional<std::size_t> fileBytes;  // nullopt: no file
    const char* says;
  } cases[] = {
      {"3", std::nullopt, "can't read image.gba"},
      {"3", 0, "is empty"},
      {"none", 0x1000, "no cartridge was recognised"},
      {"5", 0x100001, "does not fit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    ToolRig rig(c.cart);
    if (c.fileBytes) rig.fs.SetFile("image.gba", Noise(*c.fileBytes, 3));
    ASSERT_TRUE(rig.Start());
    LoaderCalls calls(rig.session->protocol());
    console::VerifyOutcome outcome = console::VerifyCartridge(calls, rig.fs, rig.cart, "image.gba", rig.log);
    EXPECT_FALSE(outcome.report.ok());
    EXPECT_NE(outcome.report.text.find(c.says), std::string::npos) << outcome.report.text;
  }
}

// An interrupted download's journal is said first by every tool on that
// cartridge, with how to finish it; another cartridge's journal is not.
TEST(CartTools, AJournalForTheCartridgeInTheSlotIsSaidFirst) {
  Rig rig(Rig::Options("3"));
  const std::vector<std::uint8_t> cart = rig.cable->slot().CartridgeBytes(rig.cable->slot().capacity);
  console::RecoveryJournal journal;
  journal.cartridge = {protocol::kCartIntelPair, rig.cable->slot().capacity, 0x40000, {}};
  std::copy_n(cart.begin() + 0xA0, journal.cartridge.header.size(), journal.cartridge.header.begin());
  journal.writeAddress = 0x08040000;
  journal.imageAddress = 0x08040000;
  journal.imageBytes = 0x8000;
  journal.tail.assign(0x38000, 0xFF);
  journal.imagePath = "/games/next.gba";
  console::RecoveryJournal other = journal;
  other.cartridge.kind = protocol::kCartIntelSingle;
  other.cartridge.blockSize = 0x20000;

  for (const bool ours : {true, false}) {
    SCOPED_TRACE(ours ? "this cartridge's journal" : "another cartridge's journal");
    MemoryStateFolder journals;
    const console::RecoveryJournal& kept = ours ? journal : other;
    ASSERT_TRUE(journals.Write(console::JournalName(kept), console::EncodeJournal(kept)));
    ToolLog log;
    app::ConsoleToolService service(*rig.cable, *rig.cable, rig.fs,
                                    std::span<const std::uint8_t>(ConsoleLoader, ConsoleLoaderSize), log,
                                    {.virtualConsole = true, .journals = &journals});
    app::CartridgeReport map;
    const console::ToolReport report = service.ReadCartridge(map);
    ASSERT_TRUE(report.ok()) << report.text;
    const bool said = !report.facts.empty() && report.facts.front().rfind("unfinished write: ", 0) == 0;
    EXPECT_EQ(said, ours);
    if (ours) {
      EXPECT_THAT(report.facts.front(), ::testing::HasSubstr("/games/next.gba"));
      EXPECT_THAT(report.facts.front(), ::testing::HasSubstr("zorbly cart recover"));
    }
    EXPECT_EQ(journals.files().size(), 1u) << "the journal is left for the download or cart recover";
  }
  EXPECT_EQ(rig.cable->slot().CartridgeBytes(rig.cable->slot().capacity), cart);
}

}  // namespace
}  // namespace zorbly::console_tools
