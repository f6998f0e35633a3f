// Downloads over a cable that garbles one answer, or is cut: every answer
// that decides where to write, what to erase or what to keep is checked,
// so a download either writes exactly what it should or fails having
// written nothing; a write cut short is finished by the next download of
// the same image, the other images and the loader included.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/faults/fault_rig.h"

namespace zorbly::faults {
namespace {

using cable::DownloadQuestion;
using cable::DownloadReport;
using ::testing::HasSubstr;
using Kind = sim::TransferFault::Kind;

constexpr char kCart[] = "intel-0017";  // 8 MB, 128 KB erase blocks
const StartingCartridge kStart = LoaderCartridge(0x20000);

// A download that ends well writes the image over its earlier copy and
// keeps everything else; one that fails leaves the cartridge as it was.
void ExpectRightOrUntouched(const DownloadReport& report, const Bytes& before, const Bytes& after,
                            const Bytes& expected) {
  if (report.ok()) {
    EXPECT_EQ(FirstDifference(after, expected), -1) << "a download that succeeded wrote the wrong bytes";
  } else {
    EXPECT_EQ(FirstDifference(after, before), -1) << "a failed download changed the cartridge: " << report.message;
  }
}

struct GarbledAnswer {
  const char* name;
  std::uint32_t code;
  std::optional<std::uint32_t> arg1;
  sim::TransferFault fault;  // its transfer is filled in
};

// Fault 1: the header read at 0x080000A0 and the FindSlot answer. Fault 2:
// the bytes read back to be kept in front of and behind the image. Fault 3:
// CartInfo's erase-block size.
TEST(GarbledAnswers, NeverMoveOrCorruptTheWrite) {
  const Bytes image = MakeProgram(0x6000, "THE GAME    ZGAM", 20);
  const GarbledAnswer cases[] = {
      {"header read, bit flipped", protocol::kReadMemory, 0x080000A0, {Kind::kFlipBit, 0, 0, 0}},
      {"header read, word repeated", protocol::kReadMemory, 0x080000A0, {Kind::kRepeatWord, 0, 1, 0}},
      {"slot answer, bit 15 flipped", protocol::kFindSlot, std::nullopt, {Kind::kFlipBit, 0, 0, 15}},
      {"slot answer, bit 27 flipped", protocol::kFindSlot, std::nullopt, {Kind::kFlipBit, 0, 0, 27}},
      {"slot answer, repeated", protocol::kFindSlot, std::nullopt, {Kind::kRepeatWord, 0, 0, 0}},
      {"kept bytes in front, bit flipped", protocol::kReadMemory, 0x08000000, {Kind::kFlipBit, 0, 100, 3}},
      {"kept bytes behind, bit flipped", protocol::kReadMemory, 0x08016000, {Kind::kFlipBit, 0, 7, 30}},
      {"kept bytes in front, word repeated", protocol::kReadMemory, 0x08000000, {Kind::kRepeatWord, 0, 5, 0}},
      {"erase block size, bit 0 flipped", protocol::kCartInfo, std::nullopt, {Kind::kFlipBit, 0, 2, 0}},
      {"capacity, bit 24 flipped", protocol::kCartInfo, std::nullopt, {Kind::kFlipBit, 0, 1, 24}},
  };
  for (const bool verify : {false, true}) {
    cable::DownloadRequest request;
    request.verify = verify;
    // Where each answer is read, on a download without faults.
    FaultRig dry(kCart, kStart);
    ASSERT_TRUE(dry.Download(image, request).ok());
    for (const GarbledAnswer& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (verify ? ", with verify" : ""));
      sim::TransferFault fault = c.fault;
      const std::optional<std::uint64_t> read = dry.log->ReadAfterCall(c.code, c.arg1);
      ASSERT_TRUE(read);
      fault.transfer = *read;
      FaultRig rig(kCart, kStart);
      const Bytes before = rig.Cartridge();
      rig.cable->SetTransferFault(fault);
      const DownloadReport report = rig.Download(image, request);
      EXPECT_TRUE(rig.cable->transferFaultInjected());
      ExpectRightOrUntouched(report, before, rig.Cartridge(), WithImage(before, kStart.copyAt, image));
    }
  }
}

// Fault 4: an image longer than its earlier copy would reach the next
// image. It is refused, naming that image, unless the user lets it
// overwrite it.
TEST(LongerImage, IsRefusedUnlessTheNextImageMayBeOverwritten) {
  const Bytes image = MakeProgram(0xA000, "THE GAME    ZGAM", 21);  // 8 KB past the next image's start
  {
    FaultRig rig(kCart, kStart);
    const Bytes before = rig.Cartridge();
    const DownloadReport report = rig.Download(image);
    EXPECT_FALSE(report.ok());
    EXPECT_EQ(report.result, cable::DownloadResult::kRefused);
    EXPECT_THAT(report.message, HasSubstr("\"NEXT GAME\" at 0x08018000"));
    EXPECT_THAT(report.message, HasSubstr("Nothing was written"));
    EXPECT_EQ(FirstDifference(rig.Cartridge(), before), -1);
  }
  {
    FaultRig rig(kCart, kStart);
    const Bytes before = rig.Cartridge();
    std::vector<DownloadQuestion> asked;
    cable::DownloadRequest request;
    request.ask = [&](DownloadQuestion q, const std::string& text) {
      asked.push_back(q);
      EXPECT_THAT(text, HasSubstr("NEXT GAME"));
      return true;
    };
    const DownloadReport report = rig.Download(image, request);
    ASSERT_TRUE(report.ok()) << report.message;
    EXPECT_THAT(asked, ::testing::ElementsAre(DownloadQuestion::kOverwriteNextImage));
    EXPECT_EQ(FirstDifference(rig.Cartridge(), WithImage(before, kStart.copyAt, image)), -1);
  }
}

// Fault 5: a cartridge that starts with the loader and holds images, but no
// earlier copy of this one: writing from its start would erase them.
TEST(NoEarlierCopy, OnALoaderCartridgeIsRefusedUnlessTheUserReplacesIt) {
  const Bytes image = MakeProgram(0x9000, "NEW GAME    ZNEW", 22);
  {
    FaultRig rig(kCart, kStart);
    const Bytes before = rig.Cartridge();
    const DownloadReport report = rig.Download(image);
    EXPECT_EQ(report.result, cable::DownloadResult::kRefused);
    EXPECT_THAT(report.message, HasSubstr("the loader"));
    EXPECT_THAT(report.message, HasSubstr("\"THE GAME\" at 0x08010000"));
    EXPECT_THAT(report.message, HasSubstr("\"NEXT GAME\" at 0x08018000"));
    EXPECT_THAT(report.message, ::testing::Not(HasSubstr("THIRD GAME"))) << "it lies beyond the erased block";
    EXPECT_EQ(FirstDifference(rig.Cartridge(), before), -1);
  }
  {
    FaultRig rig(kCart, kStart);
    Bytes expected = rig.Cartridge();
    std::fill(expected.begin(), expected.begin() + kStart.block, std::uint8_t{0xFF});
    std::copy(image.begin(), image.end(), expected.begin());
    cable::DownloadRequest request;
    request.ask = [](DownloadQuestion q, const std::string&) { return q == DownloadQuestion::kReplaceCartridge; };
    const DownloadReport report = rig.Download(image, request);
    ASSERT_TRUE(report.ok()) << report.message;
    EXPECT_EQ(FirstDifference(rig.Cartridge(), expected), -1);
  }
}

// Fault 6: the link is cut, or stalls, right after FlashWrite: the console
// goes on and erases the block that holds the loader. The next download of
// the same image finishes the write from the recovery journal: the loader
// and the images around the new one are back.
TEST(InterruptedWrite, IsFinishedByTheNextDownloadOfTheSameImage) {
  const Bytes image = MakeProgram(0x6000, "THE GAME    ZGAM", 23);
  FaultRig dry(kCart, kStart);
  dry.Download(image);
  const std::optional<std::uint64_t> afterCall = dry.log->AfterCall(protocol::kFlashWrite);
  ASSERT_TRUE(afterCall);
  for (const Kind kind : {Kind::kCut, Kind::kStall}) {
    for (const std::uint64_t delay : {0ull, 1ull, 3ull}) {
      SCOPED_TRACE((kind == Kind::kCut ? "cut " : "stall ") + std::to_string(delay));
      FaultRig rig(kCart, kStart);
      const Bytes expected = WithImage(rig.Cartridge(), kStart.copyAt, image);
      rig.cable->SetTransferFault(sim::TransferFault{kind, *afterCall + delay, 100, 0});
      const DownloadReport cut = rig.Download(image);
      ASSERT_FALSE(cut.ok());
      EXPECT_THAT(cut.message, ::testing::Not(HasSubstr("The whole image was sent")));
      EXPECT_FALSE(cut.journalPath.empty()) << cut.message;
      EXPECT_THAT(cut.message, HasSubstr(cut.journalPath));

      rig.NewSession();
      const DownloadReport again = rig.Download(image);
      ASSERT_TRUE(again.ok()) << again.message;
      EXPECT_TRUE(again.finishedInterruptedWrite);
      EXPECT_EQ(FirstDifference(rig.Cartridge(), expected), -1);
      EXPECT_TRUE(rig.journals.files().empty()) << "the journal goes once the write is confirmed";
    }
  }
}

// Fault 10: a cable whose console answers only zeros.
class ZeroAnswers : public cable::CableChannels {
 public:
  explicit ZeroAnswers(cable::CableChannels& inner) : inner_(inner) {}
  cable::CableStatus Open() override { return inner_.Open(); }
  cable::CableStatus WriteCommand(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override {
    fromConsole_ = !bytes.empty() && bytes[0] == 0x01;
    return inner_.WriteCommand(bytes, timeoutMs);
  }
  cable::CableStatus WriteData(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override {
    return inner_.WriteData(bytes, timeoutMs);
  }
  cable::CableStatus ReadReply(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs) override {
    const cable::CableStatus s = inner_.ReadReply(bytes, timeoutMs);
    if (fromConsole_) std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    return s;
  }

 private:
  cable::CableChannels& inner_;
  bool fromConsole_ = false;
};

TEST(ZeroAnswers, FailHonestlyWithNothingSent) {
  for (const char* cart : {"none", kCart}) {
    SCOPED_TRACE(cart);
    FaultRig rig(cart, kStart);
    const Bytes before = rig.Cartridge();
    ZeroAnswers zeros(*rig.log);
    cable::DownloadSession session(zeros, *rig.cable, rig.fs, rig.status,
                                   std::span<const std::uint8_t>(ConsoleLoader, ConsoleLoaderSize));
    session.SetStateFolder(&rig.journals);
    rig.fs.SetFile(kImagePath, MakeProgram(5000, "SMALL GAME  ZSML", 24));
    const DownloadReport report = session.DownloadImage({kImagePath});
    EXPECT_FALSE(report.ok());
    EXPECT_THAT(report.message, HasSubstr("loader"));
    EXPECT_NE(rig.cable->console().state(), sim::VirtualConsole::State::kStarted);
    EXPECT_EQ(FirstDifference(rig.Cartridge(), before), -1);
  }
}

}  // namespace
}  // namespace zorbly::faults
