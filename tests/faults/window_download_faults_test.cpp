// The window's download service under the same faults: a write cut short is
// reported with its recovery journal and finished by the next download of
// the image, and the download's questions reach the user, whose No writes
// nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/app/download_service.h"
#include "tests/faults/fault_rig.h"

namespace zorbly::faults {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr char kCart[] = "intel-0017";
const StartingCartridge kStart = LoaderCartridge(0x20000);

struct WindowRig : FaultRig {
  WindowRig() : FaultRig(kCart, kStart) {}
  app::DownloadOutcome Download(const Bytes& image) {
    fs.SetFile(kImagePath, image);
    return service.Download(kImagePath, status, {}, [this](cable::DownloadQuestion question, const std::string& text) {
      asked.push_back(question);
      texts.push_back(text);
      return answer;
    });
  }
  app::CableDownloadService service{*log, *cable, fs, std::span<const std::uint8_t>(ConsoleLoader, ConsoleLoaderSize),
                                    &journals};
  std::vector<cable::DownloadQuestion> asked;
  std::vector<std::string> texts;
  bool answer = false;
};

TEST(WindowDownloadFaults, ACutWriteIsReportedAndFinishedByTheNextDownloadWhenTheUserSaysYes) {
  const Bytes image = MakeProgram(0x6000, "THE GAME    ZGAM", 30);
  std::optional<std::uint64_t> afterCall;
  {
    WindowRig dry;
    ASSERT_EQ(dry.Download(image).result, app::DownloadResult::kFinished);
    afterCall = dry.log->AfterCall(protocol::kFlashWrite);
    ASSERT_TRUE(afterCall);
  }
  WindowRig rig;
  const Bytes expected = WithImage(rig.Cartridge(), kStart.copyAt, image);
  rig.cable->SetTransferFault(sim::TransferFault{sim::TransferFault::Kind::kCut, *afterCall + 2, 50, 0});
  EXPECT_EQ(rig.Download(image).result, app::DownloadResult::kFailed);
  ASSERT_FALSE(rig.service.lastReport().journalPath.empty());
  ASSERT_EQ(rig.status.messages.size(), 1u);
  EXPECT_THAT(rig.status.messages[0].text, HasSubstr(rig.service.lastReport().journalPath));

  // Declined: nothing is written, the journal stays.
  EXPECT_EQ(rig.Download(image).result, app::DownloadResult::kFailed);
  EXPECT_THAT(rig.asked, ElementsAre(cable::DownloadQuestion::kFinishInterruptedWrite));
  EXPECT_THAT(rig.texts[0], HasSubstr("was interrupted"));
  EXPECT_EQ(rig.journals.files().size(), 1u);

  rig.answer = true;
  EXPECT_EQ(rig.Download(image).result, app::DownloadResult::kFinished);
  EXPECT_TRUE(rig.service.lastReport().finishedInterruptedWrite);
  EXPECT_EQ(FirstDifference(rig.Cartridge(), expected), -1);
  EXPECT_TRUE(rig.journals.files().empty());
}

TEST(WindowDownloadFaults, OverwritingTheNextImageIsAskedAndNoWritesNothing) {
  const Bytes image = MakeProgram(0xA000, "THE GAME    ZGAM", 31);
  WindowRig rig;
  const Bytes before = rig.Cartridge();
  EXPECT_EQ(rig.Download(image).result, app::DownloadResult::kFailed);
  EXPECT_THAT(rig.asked, ElementsAre(cable::DownloadQuestion::kOverwriteNextImage));
  EXPECT_THAT(rig.texts[0], HasSubstr("\"NEXT GAME\" at 0x08018000"));
  EXPECT_EQ(FirstDifference(rig.Cartridge(), before), -1);

  rig.answer = true;
  EXPECT_EQ(rig.Download(image).result, app::DownloadResult::kFinished);
  EXPECT_EQ(FirstDifference(rig.Cartridge(), WithImage(before, kStart.copyAt, image)), -1);
}

}  // namespace
}  // namespace zorbly::faults
