// LoaderInfo on every kind of backup memory: the type and chip it reports,
// and that the tests it runs leave the memory as they found it.
#include <functional>
#include <ostream>
#include <string>

#include "tests/backup/backup_session.h"

namespace zorbly::sim::testing {
namespace {

using namespace zorbly::protocol;

// Plugs the memory into the session and returns a view of its contents.
using Setup = std::function<std::span<std::uint8_t>(BackupSession&)>;

struct DetectionCase {
  std::string name;
  Setup setup;
  std::uint32_t type;
  int saveChip;  // -1: not recorded for this type
};

void PrintTo(const DetectionCase& c, std::ostream* os) { *os << c.name; }

Setup Flash(std::uint8_t manufacturer, std::uint8_t device) {
  return [=](BackupSession& s) {
    auto chip = std::make_shared<FlashBackup>(manufacturer, device);
    auto pattern = Pattern(chip->data().size(), manufacturer);
    std::copy(pattern.begin(), pattern.end(), chip->data().begin());
    s.console().PlugBackup(chip);
    return chip->data();
  };
}

Setup Eeprom(std::uint32_t size) {
  return [=](BackupSession& s) {
    auto part = std::make_shared<SerialEeprom>(size);
    auto pattern = Pattern(size, size);
    std::copy(pattern.begin(), pattern.end(), part->data().begin());
    s.console().PlugEeprom(part);
    return part->data();
  };
}

Setup PlainSram() {
  return [](BackupSession& s) {
    auto sram = std::make_shared<Sram>(0x8000);
    auto pattern = Pattern(0x8000, 1);
    std::copy(pattern.begin(), pattern.end(), sram->data().begin());
    s.console().PlugBackup(sram);
    return sram->data();
  };
}

Setup BankedSram(std::uint32_t size) {
  return [=](BackupSession& s) {
    auto sram = s.PlugBankedSram(size);
    auto pattern = Pattern(size, 2);
    std::copy(pattern.begin(), pattern.end(), sram->data().begin());
    return sram->data();
  };
}

Setup CartridgeFlash() {
  return [](BackupSession& s) {
    auto cart = std::make_shared<CartridgeFlashBackup>(std::make_shared<EmptySlot>());
    auto pattern = Pattern(cart->data().size(), 7);
    std::copy(pattern.begin(), pattern.end(), cart->data().begin());
    s.console().PlugCartridge(cart);
    return cart->data();
  };
}

Setup Nothing() {
  return [](BackupSession& s) {
    s.console().PlugBackup(std::make_shared<NoBackup>());
    return std::span<std::uint8_t>();
  };
}

class DetectionTest : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(DetectionTest, ReportsTypeAndLeavesContentsAlone) {
  const DetectionCase& c = GetParam();
  BackupSession s;
  const std::span<std::uint8_t> contents = c.setup(s);
  const std::vector<std::uint8_t> before(contents.begin(), contents.end());
  constexpr std::uint16_t kEarlierChip = 0x7777;
  s.console().Write16(kSaveChipAddress, kEarlierChip);

  EXPECT_EQ(s.Detect(), c.type);
  EXPECT_EQ(s.saveChip(), c.saveChip < 0 ? kEarlierChip : c.saveChip);
  EXPECT_TRUE(std::equal(contents.begin(), contents.end(), before.begin(), before.end()))
      << "detection changed the backup memory";
  if (s.mapper() != nullptr) {
    EXPECT_EQ(s.mapper()->BackupBank(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryModel, DetectionTest,
    ::testing::Values(DetectionCase{"None", Nothing(), kSaveNone, -1},
                      DetectionCase{"Sram32K", PlainSram(), kSaveSram32K, -1},
                      DetectionCase{"Sram64K", BankedSram(0x10000), kSaveSramBanked, -1},
                      DetectionCase{"Sram128K", BankedSram(0x20000), kSaveSramBanked, -1},
                      DetectionCase{"FlashPageWrite", Flash(0x1F, 0x3D), kSaveFlash64K, 0},
                      DetectionCase{"FlashBF", Flash(0xBF, 0xD4), kSaveFlash64K, 1},
                      DetectionCase{"FlashC2", Flash(0xC2, 0x1C), kSaveFlash64K, 2},
                      DetectionCase{"Flash32", Flash(0x32, 0x1B), kSaveFlash64K, 3},
                      DetectionCase{"Flash128KC2", Flash(0xC2, 0x09), kSaveFlash128K, 0},
                      DetectionCase{"Flash128K62", Flash(0x62, 0x13), kSaveFlash128K, 1},
                      DetectionCase{"UnknownFlash", Flash(0xDA, 0x1C), kSaveNone, -1},
                      DetectionCase{"CartridgeFlash", CartridgeFlash(), kSaveCartFlash, -1},
                      DetectionCase{"Eeprom8K", Eeprom(0x2000), kSaveEeprom8K, -1},
                      DetectionCase{"Eeprom512", Eeprom(0x200), kSaveEeprom512, -1}),
    [](const ::testing::TestParamInfo<DetectionCase>& info) { return info.param.name; });

TEST(DetectionTest, CartridgeFlashIsUnlockedAndEepromPartsAreLeftIdle) {
  BackupSession s;
  auto cart = std::make_shared<CartridgeFlashBackup>(std::make_shared<EmptySlot>());
  s.console().PlugCartridge(cart);
  ASSERT_EQ(s.Detect(), kSaveCartFlash);
  EXPECT_FALSE(cart->locked(0));
  EXPECT_FALSE(cart->locked(0xFE000));

  // After the probing, a fresh request of the right width is served.
  BackupSession e;
  auto part = std::make_shared<SerialEeprom>(0x200);
  e.console().PlugEeprom(part);
  ASSERT_EQ(e.Detect(), kSaveEeprom512);
  auto pattern = Pattern(16, 3);
  std::copy(pattern.begin(), pattern.end(), part->data().begin());
  EXPECT_EQ(e.EepromRead(16), pattern);
}

}  // namespace
}  // namespace zorbly::sim::testing
