// Backup calls on flash cartridges: the host asks for the backup type before
// anything else in a session, and neither that probing nor a bank selection
// that no mapper takes may disturb the flash cartridge in the slot.
#include <cctype>
#include <string>

#include "sim/backup/sram.h"
#include "sim/cartridge/flash_catalogue.h"
#include "tests/backup/backup_session.h"

namespace zorbly::sim::testing {
namespace {

using namespace zorbly::protocol;

std::string TestName(const ::testing::TestParamInfo<CatalogueCartridge>& info) {
  std::string name = info.param.name;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

std::uint32_t MapperInfo(BackupSession& s) {
  EXPECT_EQ(s.session().Call(kMapperInfo), StopReason::kWaitingForLink);
  const auto words = s.session().Receive(1);
  return words.size() == 1 ? words[0] : 0xDEAD;
}

class LoaderInfoBeforeCartInfo : public ::testing::TestWithParam<CatalogueCartridge> {};

TEST_P(LoaderInfoBeforeCartInfo, CartridgeStillIdentifies) {
  const CatalogueCartridge& entry = GetParam();
  BackupSession s;
  auto cart = entry.make({});
  s.console().PlugCartridge(cart);
  EXPECT_EQ(s.Detect(), kSaveNone);
  // The cartridge-flash probe wrote 0x90 into whatever answers at
  // 0x0DF00000; that chip must be back in read mode.
  EXPECT_TRUE(cart->AllInReadArrayMode());

  ASSERT_EQ(s.session().Call(kCartInfo), StopReason::kWaitingForLink);
  const auto answer = s.session().Receive(3);
  ASSERT_EQ(answer.size(), 3u);
  EXPECT_EQ(answer[0], entry.kind);
  EXPECT_EQ(answer[1], entry.capacity);
  EXPECT_EQ(answer[2], entry.blockSize);
  EXPECT_EQ(MapperInfo(s), 0u);
  EXPECT_TRUE(cart->AllInReadArrayMode());
}

INSTANTIATE_TEST_SUITE_P(Flash, LoaderInfoBeforeCartInfo, ::testing::ValuesIn(FlashCatalogue()), TestName);

// 64 KB SRAM (type 2) on a flash cartridge without a mapper: every bank
// selection writes its bank number into the game flash. Bank numbers that
// are flash commands must leave no trace there.
class BankSelectWithoutMapper : public ::testing::TestWithParam<CatalogueCartridge> {};

TEST_P(BankSelectWithoutMapper, LeavesTheGameFlashAlone) {
  const CatalogueCartridge& entry = GetParam();
  BackupSession s;
  auto cart = entry.make({});
  s.console().PlugCartridge(cart);
  auto sram = std::make_shared<Sram>(0x10000, [] { return std::uint16_t{0}; });
  const auto contents = Pattern(0x10000, 5);
  std::copy(contents.begin(), contents.end(), sram->data().begin());
  s.console().PlugBackup(sram);
  ASSERT_EQ(s.Detect(), kSaveSramBanked);
  ASSERT_EQ(s.session().Call(kCartInfo), StopReason::kWaitingForLink);
  ASSERT_EQ(s.session().Receive(3).size(), 3u);

  // Program (0x10, 0x40), erase (0x20), lock (0x60), identifier (0x90) and a
  // plain bank; each call selects its bank and then bank 0.
  for (const std::uint32_t bank : {0x10u, 0x40u, 0x20u, 0x60u, 0x90u, 0x01u}) {
    SCOPED_TRACE(bank);
    const std::uint32_t erasesBefore = cart->TotalErases();
    EXPECT_EQ(s.SaveRead(bank << 16, 4), Slice(contents, 0, 4));
    EXPECT_TRUE(cart->AllInReadArrayMode());
    EXPECT_EQ(cart->TotalErases(), erasesBefore);
    EXPECT_EQ(s.console().Read16(0x08000000), cart->Peek(0));
    s.CallWithoutReply(kSaveBankRead, (bank << 1) | 1);
    EXPECT_TRUE(cart->AllInReadArrayMode());
  }
  // Every address the bank selection and its unlock write to is still erased.
  for (const std::uint32_t address : {0x0942468Au, 0x0930ECA8u, 0x0802468Au, 0x0800ECA8u, 0x08ECA800u, 0x080268A0u}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(cart->Peek(address - 0x08000000u), 0xFFFF);
  }
  EXPECT_EQ(sram->data()[0], contents[0]);
}

INSTANTIATE_TEST_SUITE_P(Flash, BankSelectWithoutMapper, ::testing::ValuesIn(FlashCatalogue()), TestName);

}  // namespace
}  // namespace zorbly::sim::testing
