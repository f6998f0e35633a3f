// The loader's answers about the slot held to what a cartridge can be,
// before a tool acts on them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_tools_rig.h"
#include "core/cable/cable_protocol.h"
#include "core/console/loader_answer_check.h"
#include "sim/cartridge/flash_catalogue.h"

namespace zorbly::console_tools {
namespace {

using console::CartInfoAnswer;
using console::CheckCartInfo;

TEST(LoaderAnswers, EveryCartridgeTheLoaderKnowsPasses) {
  for (const sim::CatalogueCartridge& cart : sim::FlashCatalogue()) {
    EXPECT_FALSE(CheckCartInfo({cart.kind, cart.capacity, cart.blockSize})) << cart.name;
  }
  EXPECT_FALSE(CheckCartInfo({0, 0, 0}));
  EXPECT_FALSE(CheckCartInfo({1, 0x400000, 0}));
  EXPECT_FALSE(CheckCartInfo({1, 0x2000000, 0}));
}

TEST(LoaderAnswers, AnswersNoCartridgeGivesAreRefused) {
  const CartInfoAnswer wrong[] = {
      {86868, 0x800000, 0x20000},   // no such kind
      {2, 0x800000, 0x20001},       // block not a power of two
      {2, 0xC00000, 0x20000},       // one bit off a capacity the kind comes in
      {3, 0x800000, 0x20000},       // another kind's block size
      {3, 0x4000000, 0x40000},      // above 32 MB
      {5, 0x100000, 0x200000},      // block above the capacity
      {0, 0x100000, 0},             // nothing answered, yet a size
      {1, 0x400001, 0},             // a ROM's size comes in whole MB
      {1, 0x400000, 0x10000},       // a ROM has no erase blocks
  };
  for (const CartInfoAnswer& cart : wrong) {
    std::optional<std::string> why = CheckCartInfo(cart);
    ASSERT_TRUE(why) << cart.kind << " " << cart.capacity << " " << cart.blockSize;
    EXPECT_NE(why->find("is not one it can give"), std::string::npos) << *why;
  }
  EXPECT_FALSE(console::CheckSaveTypeAnswer(7));
  EXPECT_TRUE(console::CheckSaveTypeAnswer(8));
}

// A running loader's facts come back from the cable's variables: spoilt
// there, no tool acts on them, and the next command uploads afresh.
TEST(LoaderAnswers, ToolsRefuseSpoiltCartridgeFactsAndTouchNothing) {
  Rig rig(Rig::Options("3", "sram32k"));
  ToolLog log;
  std::unique_ptr<app::ConsoleToolService> service = rig.Service(log);
  app::CartridgeReport map;
  ASSERT_TRUE(service->ReadCartridge(map).ok());
  log.phases.clear();
  cable::CableProtocol protocol(*rig.cable);
  ASSERT_EQ(protocol.WriteVariable(cable::CableVariable::kBlockSize, 0x20001), cable::CableStatus::kOk);
  const std::vector<std::uint8_t> cart = rig.cable->slot().CartridgeBytes(rig.cable->slot().capacity);

  console::ToolReport dump = service->DumpCartridge({"dump.bin", std::nullopt, std::nullopt, false});
  EXPECT_FALSE(dump.ok());
  EXPECT_EQ(dump.text.rfind("can't dump the cartridge: the console reported a cartridge the loader cannot report "
                            "(kind 3, capacity 0x00800000, erase block 0x00020001: an erase block that is not a power "
                            "of two); the link garbled its answer; nothing was read or written",
                            0),
            0u)
      << dump.text;
  EXPECT_FALSE(rig.fs.Exists("dump.bin"));
  EXPECT_TRUE(log.phases.empty());
  EXPECT_EQ(rig.cable->variable(1), 0u) << "the session is not reused";
  EXPECT_TRUE(service->DumpCartridge({"dump.bin", std::nullopt, 0x8000, false}).ok()) << "uploaded again";
  EXPECT_EQ(rig.cable->slot().CartridgeBytes(rig.cable->slot().capacity), cart);
}

}  // namespace
}  // namespace zorbly::console_tools
