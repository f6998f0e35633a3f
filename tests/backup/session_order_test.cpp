// The host asks for the backup type before anything else in a session; the
// probing must not disturb the flash cartridge that CartInfo identifies next.
#include <cctype>
#include <string>

#include "sim/cartridge/flash_catalogue.h"
#include "tests/backup/backup_session.h"

namespace zorbly::sim::testing {
namespace {

using namespace zorbly::protocol;

class LoaderInfoBeforeCartInfo : public ::testing::TestWithParam<CatalogueCartridge> {};

TEST_P(LoaderInfoBeforeCartInfo, CartridgeStillIdentifies) {
  const CatalogueCartridge& entry = GetParam();
  BackupSession s;
  s.console().PlugCartridge(entry.make({}));
  EXPECT_EQ(s.Detect(), kSaveNone);

  ASSERT_EQ(s.session().Call(kCartInfo), StopReason::kWaitingForLink);
  const auto answer = s.session().Receive(3);
  ASSERT_EQ(answer.size(), 3u);
  EXPECT_EQ(answer[0], entry.kind);
  EXPECT_EQ(answer[1], entry.capacity);
  EXPECT_EQ(answer[2], entry.blockSize);
}

INSTANTIATE_TEST_SUITE_P(Flash, LoaderInfoBeforeCartInfo, ::testing::ValuesIn(FlashCatalogue()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace zorbly::sim::testing
