// The loader's memory, search and restart calls, run on the real loader image
// in the console simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "loader/host/console_loader.h"
#include "loader/include/remote_protocol.h"
#include "loader/src/loader_state.h"
#include "sim/cartridge/rom_cartridge.h"
#include "sim/loader_session.h"

namespace zorbly {
namespace {

using protocol::FunctionCode;
using sim::Console;
using sim::LoaderSession;
using sim::StopReason;

constexpr std::uint32_t kScratch = 0x02030000;  // well clear of the data buffer's first use
constexpr std::uint32_t kBootFlag = 0x03007FFA;

std::vector<std::uint8_t> WordsToBytes(const std::vector<std::uint32_t>& words) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t word : words) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(word >> shift));
  }
  return bytes;
}

// The loader is back in its command loop and in step with the master: a
// fresh ReadMemory call gets exactly its answer.
void ExpectServesNextCall(LoaderSession& session) {
  session.console().Write32(kScratch + 0x3F00, 0x600DCA11u);
  ASSERT_EQ(session.Call(protocol::kReadMemory, kScratch + 0x3F00, 4), StopReason::kWaitingForLink);
  EXPECT_EQ(session.Receive(1), std::vector<std::uint32_t>{0x600DCA11u});
  EXPECT_EQ(session.PendingToLoader(), 0u);
  EXPECT_EQ(session.lastStop(), StopReason::kWaitingForLink);
}

TEST(LoaderReadMemory, ReturnsCartridgeHeaderTitleAndGameCodeLittleEndian) {
  LoaderSession session;
  auto cartridge = std::make_shared<sim::RomCartridge>(0x100000, "ZORBLY TEST1", "AZBE");
  session.console().PlugCartridge(cartridge);

  ASSERT_EQ(session.Call(protocol::kReadMemory, 0x080000A0, 16), StopReason::kWaitingForLink);
  const std::vector<std::uint32_t> words = session.Receive(4);

  const std::vector<std::uint8_t> expected(cartridge->bytes().begin() + 0xA0, cartridge->bytes().begin() + 0xB0);
  EXPECT_EQ(WordsToBytes(words), expected);
  EXPECT_EQ(std::string(expected.begin(), expected.end()), "ZORBLY TEST1AZBE");
  ExpectServesNextCall(session);
}

TEST(LoaderReadMemory, RoundsByteLengthUpToWholeWords) {
  struct Case {
    std::uint32_t length;
    std::size_t words;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{4, 1}, Case{5, 2}, Case{8, 2}, Case{9, 3}}) {
    SCOPED_TRACE(c.length);
    LoaderSession session;
    const std::vector<std::uint32_t> contents = {0x11223344u, 0x55667788u, 0x99AABBCCu};
    const std::vector<std::uint8_t> bytes = WordsToBytes(contents);
    session.console().WriteBytes(kScratch, bytes);

    ASSERT_EQ(session.Call(protocol::kReadMemory, kScratch, c.length), StopReason::kWaitingForLink);
    const std::vector<std::uint32_t> words = session.Receive(c.words);
    EXPECT_EQ(words, std::vector<std::uint32_t>(contents.begin(), contents.begin() + static_cast<long>(c.words)));
    ExpectServesNextCall(session);
  }
}

TEST(LoaderWriteMemory, StoresReceivedWordsAndReadsThemBack) {
  LoaderSession session;
  const std::vector<std::uint32_t> data = {0xDEADBEEFu, 0x01234567u, 0x89ABCDEFu};
  ASSERT_EQ(session.Call(protocol::kWriteMemory, kScratch + 0x100, 12), StopReason::kWaitingForLink);
  ASSERT_EQ(session.Send(data), StopReason::kWaitingForLink);
  EXPECT_EQ(session.PendingToLoader(), 0u);
  EXPECT_EQ(session.console().ReadBytes(kScratch + 0x100, 12), WordsToBytes(data));

  ASSERT_EQ(session.Call(protocol::kReadMemory, kScratch + 0x100, 12), StopReason::kWaitingForLink);
  EXPECT_EQ(session.Receive(3), data);
  ExpectServesNextCall(session);
}

TEST(LoaderWriteMemory, PartialLastWordIsStoredWhole) {
  // Six bytes travel as two words, and the second word lands in full.
  LoaderSession session;
  session.console().WriteBytes(kScratch, std::vector<std::uint8_t>(12, 0xEE));
  ASSERT_EQ(session.Call(protocol::kWriteMemory, kScratch, 6), StopReason::kWaitingForLink);
  const std::uint32_t data[] = {0x03020100u, 0x07060504u};
  ASSERT_EQ(session.Send(data), StopReason::kWaitingForLink);
  EXPECT_EQ(session.console().ReadBytes(kScratch, 12),
            (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 0xEE, 0xEE, 0xEE, 0xEE}));
  ExpectServesNextCall(session);
}

// FindSlot over a small stretch of RAM: a background of zeros with copies of
// the pattern at chosen offsets.
struct FindSlotCase {
  const char* name;
  std::uint32_t range;
  std::uint16_t patternLength;
  std::uint16_t step;
  std::vector<std::uint32_t> copiesAt;
  std::int64_t expectedOffset;  // -1: reply 0
};

void PrintTo(const FindSlotCase& c, std::ostream* os) { *os << c.name; }

class LoaderFindSlot : public testing::TestWithParam<FindSlotCase> {};

TEST_P(LoaderFindSlot, RepliesFirstMatchingStepOrZero) {
  const FindSlotCase& c = GetParam();
  constexpr std::uint32_t kStart = 0x02010000;
  const std::vector<std::uint8_t> pattern = {'Z', 'O', 'R', 'B', 'L', 'Y', '-', 'P', 'A', 'T', 'T', 'E', 'R', 'N',
                                             '#', '1', '7'};
  LoaderSession session;
  session.console().WriteBytes(kStart, std::vector<std::uint8_t>(0x4000, 0));
  for (std::uint32_t offset : c.copiesAt) {
    session.console().WriteBytes(kStart + offset, std::span(pattern).first(c.patternLength));
  }
  // The pattern travels in whole words; bytes past its length differ from
  // memory so that comparing them would miss the match.
  std::vector<std::uint8_t> sent(pattern.begin(), pattern.begin() + c.patternLength);
  while (sent.size() % 4 != 0) sent.push_back(0xA5);
  std::vector<std::uint32_t> words(sent.size() / 4);
  for (std::size_t i = 0; i < words.size(); ++i) {
    words[i] = sent[4 * i] | sent[4 * i + 1] << 8 | sent[4 * i + 2] << 16 | static_cast<std::uint32_t>(sent[4 * i + 3]) << 24;
  }

  ASSERT_EQ(session.Call(protocol::kFindSlot, kStart, c.range, static_cast<std::uint32_t>(c.step) << 16 | c.patternLength),
            StopReason::kWaitingForLink);
  if (!words.empty()) {
    ASSERT_EQ(session.Send(words), StopReason::kWaitingForLink);
  }
  EXPECT_EQ(session.PendingToLoader(), 0u);
  const std::uint32_t expected = c.expectedOffset < 0 ? 0 : kStart + static_cast<std::uint32_t>(c.expectedOffset);
  EXPECT_EQ(session.Receive(1), std::vector<std::uint32_t>{expected});
  ExpectServesNextCall(session);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoaderFindSlot,
    testing::Values(
        FindSlotCase{"MatchAtStart", 0x2000, 16, 0x400, {0, 0x800}, 0},
        FindSlotCase{"FirstOfSeveralMatches", 0x2000, 16, 0x400, {0xC00, 0x1400}, 0xC00},
        FindSlotCase{"NoMatch", 0x2000, 16, 0x400, {0x200}, -1},
        FindSlotCase{"EmptyPatternMatchesAtStart", 0x2000, 0, 0x400, {}, 0},
        FindSlotCase{"OnlyThePatternLengthIsCompared", 0x2000, 6, 0x400, {0x400}, 0x400},
        FindSlotCase{"LastStepExactlyAtRangeEnd", 0x1000 + 16, 16, 0x400, {0x1000}, 0x1000},
        FindSlotCase{"LastStepBelowUnevenRangeEnd", 0x1000 + 16 + 0x3FF, 16, 0x400, {0x1000}, 0x1000},
        FindSlotCase{"NoStepBeyondUnevenRangeEnd", 0x1400 + 16 - 1, 16, 0x400, {0x1400}, -1},
        FindSlotCase{"StepZeroMatchAtStart", 0x2000, 16, 0, {0}, 0},
        FindSlotCase{"StepZeroWithoutMatchEnds", 0x2000, 16, 0, {0x400}, -1},
        FindSlotCase{"RangeShorterThanPattern", 15, 16, 0x400, {0}, -1},
        FindSlotCase{"RangeEqualToPattern", 16, 16, 0x400, {0}, 0}),
    [](const testing::TestParamInfo<FindSlotCase>& info) { return info.param.name; });

TEST(LoaderFindSlotCartridge, HostSearchFindsEarlierImageAtLaterSlot) {
  // The host's own arguments: title and game code at every 32 KB step of the
  // 32 MB cartridge space.
  std::vector<std::uint8_t> image(0x400000, 0xFF);
  const std::vector<std::uint8_t> own = sim::RomCartridge::MakeHeader("OTHER GAME", "BOTE");
  const std::vector<std::uint8_t> earlier = sim::RomCartridge::MakeHeader("ZORBLY PACK", "AZBE");
  std::copy(own.begin(), own.end(), image.begin());
  std::copy(earlier.begin(), earlier.end(), image.begin() + 0x218000);
  LoaderSession session;
  session.console().PlugCartridge(std::make_shared<sim::RomCartridge>(image));

  std::vector<std::uint32_t> pattern(4);
  std::memcpy(pattern.data(), earlier.data() + 0xA0, 16);
  ASSERT_EQ(session.Call(protocol::kFindSlot, 0x080000A0, 0x02000000, 0x80000010), StopReason::kWaitingForLink);
  ASSERT_EQ(session.Send(pattern), StopReason::kWaitingForLink);
  EXPECT_EQ(session.Receive(1), std::vector<std::uint32_t>{0x082180A0u});

  // A title found nowhere scans all 1,024 steps and answers 0.
  const std::vector<std::uint8_t> absent = sim::RomCartridge::MakeHeader("NOT THERE", "ZZZZ");
  std::memcpy(pattern.data(), absent.data() + 0xA0, 16);
  ASSERT_EQ(session.Call(protocol::kFindSlot, 0x080000A0, 0x02000000, 0x80000010), StopReason::kWaitingForLink);
  ASSERT_EQ(session.Send(pattern), StopReason::kWaitingForLink);
  EXPECT_EQ(session.Receive(1), std::vector<std::uint32_t>{0u});
  ExpectServesNextCall(session);
}

TEST(LoaderRamLoad, SevenBytesTakeTwoWordsThenRestartIntoRam) {
  LoaderSession session;
  session.console().Write8(kBootFlag, 0);
  ASSERT_EQ(session.Call(protocol::kRamLoad, 7), StopReason::kWaitingForLink);
  const std::uint32_t first[] = {0xEA00002Eu};
  ASSERT_EQ(session.Send(first), StopReason::kWaitingForLink);  // one word is not enough
  const std::uint32_t rest[] = {0x00C0FFEEu, 0x99999999u};       // the third word is not the loader's
  EXPECT_EQ(session.Send(rest), StopReason::kRestartIntoRam);
  EXPECT_EQ(session.PendingToLoader(), 1u);
  EXPECT_EQ(session.console().bootFlag(), 1);
  EXPECT_EQ(session.console().Read32(Console::kEwram), 0xEA00002Eu);
  EXPECT_EQ(session.console().Read32(Console::kEwram + 4), 0x00C0FFEEu);
}

TEST(LoaderRamLoad, OversizedLengthNeverWritesPastWorkRam) {
  LoaderSession session;
  const std::vector<std::uint8_t> residentBefore =
      session.console().ReadBytes(Console::kIwram, ConsoleLoaderResidentSize);
  constexpr std::uint32_t kLength = 0x40000 + 0x1000 + 3;  // 0x10401 words
  std::vector<std::uint32_t> data((kLength + 3) / 4);
  std::iota(data.begin(), data.end(), 0x5A000000u);

  ASSERT_EQ(session.Call(protocol::kRamLoad, kLength), StopReason::kWaitingForLink);
  EXPECT_EQ(session.Send(data), StopReason::kRestartIntoRam);
  EXPECT_EQ(session.PendingToLoader(), 0u);
  EXPECT_EQ(session.console().bootFlag(), 1);
  // Work RAM holds the first 256 KB; nothing wrapped round onto its start,
  // and the resident code in internal RAM is untouched.
  EXPECT_EQ(session.console().Read32(Console::kEwram), data[0]);
  EXPECT_EQ(session.console().Read32(Console::kEwram + 0x3FFFC), data[0xFFFF]);
  EXPECT_EQ(session.console().ReadBytes(Console::kIwram, ConsoleLoaderResidentSize), residentBefore);
}

TEST(LoaderFlashEnd, RestartsIntoCartridgeWithBootFlagZero) {
  LoaderSession session;
  session.console().Write8(kBootFlag, 1);
  EXPECT_EQ(session.Call(protocol::kFlashEnd), StopReason::kRestartIntoCartridge);
  EXPECT_EQ(session.console().bootFlag(), 0);
  EXPECT_EQ(session.PendingToLoader(), 0u);
}

TEST(LoaderCommandLoop, UnknownCodesAreIgnoredWithoutReply) {
  for (std::uint32_t code : {0xFFFF0012u, 0xFFFF001Fu, 0xFFFF0022u, 0xFFFF0000u, 0x00000000u, 0x12345678u}) {
    SCOPED_TRACE(code);
    LoaderSession session;
    ASSERT_EQ(session.Call(code, 1, 2, 3), StopReason::kWaitingForLink);
    EXPECT_EQ(session.PendingToLoader(), 0u);
    ExpectServesNextCall(session);
  }
}

TEST(LoaderMapperInfo, SendsTheRecordedMapperFlag) {
  for (std::uint8_t present : {0, 1}) {
    LoaderSession session;
    session.console().Write8(0x03005400 + offsetof(loader::LoaderState, mapperPresent), present);
    ASSERT_EQ(session.Call(protocol::kMapperInfo), StopReason::kWaitingForLink);
    EXPECT_EQ(session.Receive(1), std::vector<std::uint32_t>{present});
    ExpectServesNextCall(session);
  }
}

// The loop may spend up to 6 more instructions per word on a delay that
// runs while the next word shifts in.
TEST(LoaderLinkSpeed, ReceivedWordsCostAtMostTwentyInstructions) {
  constexpr std::size_t kWords = 4096;
  const std::vector<std::uint32_t> data(kWords, 0x12345678u);
  for (FunctionCode code : {protocol::kWriteMemory, protocol::kRamLoad}) {
    SCOPED_TRACE(code);
    LoaderSession session;
    const std::uint32_t length = kWords * 4;
    if (code == protocol::kWriteMemory) {
      ASSERT_EQ(session.Call(code, kScratch, length), StopReason::kWaitingForLink);
    } else {
      ASSERT_EQ(session.Call(code, length), StopReason::kWaitingForLink);
    }
    session.Send(data);
    const double perWord = static_cast<double>(session.lastRunInstructions()) / kWords;
    RecordProperty("instructions_per_word", std::to_string(perWord));
    std::printf("%s: %.2f instructions per received word\n",
                code == protocol::kWriteMemory ? "WriteMemory" : "RamLoad", perWord);
    EXPECT_LE(perWord, 20.0);
  }
}

}  // namespace
}  // namespace zorbly
