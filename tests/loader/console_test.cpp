// The simulator itself: link transfers, bus splitting, DMA channel 3, run
// bounds and BIOS restarts, checked with small hand-assembled ARM programs;
// the timers on a clock the test sets.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/cartridge/empty_slot.h"
#include "sim/cartridge/rom_cartridge.h"
#include "sim/console.h"
#include "sim/timers.h"

namespace zorbly::sim {
namespace {

constexpr std::uint32_t kProgram = 0x02000000;

void Load(Console& console, const std::vector<std::uint32_t>& words, std::uint32_t address = kProgram) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t word : words) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
  }
  console.WriteBytes(address, bytes);
  console.SetProgramCounter(address);
}

// Every access the CPU makes to the slot, as the device sees it.
struct Access {
  char kind;  // 'r' or 'w'
  std::uint32_t offset;
  std::uint16_t value;
  bool operator==(const Access&) const = default;
};

class RecordingCartridge : public CartridgeDevice {
 public:
  std::uint16_t Read16(std::uint32_t offset) override {
    const auto value = static_cast<std::uint16_t>(0xA000 | (offset & 0x0FFF));
    accesses.push_back({'r', offset, value});
    return value;
  }
  void Write16(std::uint32_t offset, std::uint16_t value) override { accesses.push_back({'w', offset, value}); }
  std::vector<Access> accesses;
};

class RecordingEeprom : public EepromDevice {
 public:
  std::uint16_t Read16() override { return static_cast<std::uint16_t>(reads++ & 1); }
  void Write16(std::uint16_t value) override { written.push_back(value); }
  std::uint32_t reads = 0;
  std::vector<std::uint16_t> written;
};

// Receives words forever, sending each one back plus one on the next
// transfer and storing it at 0x02001000 onward:
//   r0 = 0x04000100, r4 = 0x02001000; RCNT = 0; SIOCNT = 0x1008
//   loop: SIOCNT = 0x1000; SIOCNT = 0x1088; wait for bit 7 clear
//         r3 = SIODATA32 + 1 (one 32-bit load); SIODATA32 = r3; *r4++ = r3
const std::vector<std::uint32_t> kLinkEcho = {
    0xE59F0044, 0xE59F4044, 0xE3A01000, 0xE1C013B4, 0xE3A01A01, 0xE3811008, 0xE1C012B8, 0xE3A01A01,
    0xE3812088, 0xE1C012B8, 0xE1C022B8, 0xE1D032B8, 0xE3130080, 0x1AFFFFFC, 0xE5903020, 0xE2833001,
    0xE5803020, 0xE4843004, 0xEAFFFFF5, 0x04000100, 0x02001000};

TEST(ConsoleLink, TransfersOneQueuedWordAtATimeAndStopsWhenTheMasterHasNone) {
  Console console;
  Load(console, kLinkEcho);
  ASSERT_EQ(console.Run(100000), StopReason::kWaitingForLink) << console.faultMessage();
  EXPECT_TRUE(console.io().link().armed());
  EXPECT_TRUE(console.link().TakeReceived().empty());

  // One word per run: a stop must resume exactly where the loop waits, or
  // the store pointer would drift.
  std::vector<std::uint32_t> echoed;
  for (std::uint32_t word : {0x11111111u, 0x22222222u, 0x33333333u}) {
    console.link().Queue(word);
    ASSERT_EQ(console.Run(100000), StopReason::kWaitingForLink) << console.faultMessage();
    for (std::uint32_t w : console.link().TakeReceived()) echoed.push_back(w);
  }
  // Several words in one run.
  for (std::uint32_t word : {0x44444444u, 0x55555555u}) console.link().Queue(word);
  ASSERT_EQ(console.Run(100000), StopReason::kWaitingForLink);
  for (std::uint32_t w : console.link().TakeReceived()) echoed.push_back(w);

  // The master gets back what the data register held when it clocked.
  EXPECT_EQ(echoed, (std::vector<std::uint32_t>{0, 0x11111112, 0x22222223, 0x33333334, 0x44444445}));
  EXPECT_EQ(console.Register(4), 0x02001000u + 5 * 4);
  EXPECT_EQ(console.Read32(0x02001000), 0x11111112u);
  EXPECT_EQ(console.Read32(0x02001010), 0x55555556u);
  EXPECT_EQ(console.link().queued(), 0u);
}

TEST(ConsoleLink, NoTransferOutsideNormal32BitSlaveMode) {
  struct Case {
    const char* name;
    std::uint16_t rcnt;
    std::uint16_t siocnt;
  };
  const Case cases[] = {
      {"general-purpose RCNT", 0x8000, 0x1088},
      {"internal clock", 0x0000, 0x1089},
      {"8-bit normal mode", 0x0000, 0x0088},
      {"multiplayer mode", 0x0000, 0x2088},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console console;
    console.link().Queue(0x12345678);
    console.Write16(0x04000134, c.rcnt);
    console.Write16(0x04000128, c.siocnt);
    EXPECT_EQ(console.link().queued(), 1u);
    EXPECT_TRUE(console.link().TakeReceived().empty());
  }
}

// The master clocks only while the armed slave holds SO low; SO follows
// SIOCNT bit 3 while the start bit is clear and keeps its level once it is set.
TEST(ConsoleLink, MasterClocksOnlyWhileTheSlaveShowsReady) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> writes;
    std::size_t transfers;
  };
  const Case cases[] = {
      {"armed with SO high", {0x1008, 0x1088}, 0},
      {"ready, then armed", {0x1008, 0x1000, 0x1088}, 1},
      {"re-armed after a transfer without a new ready", {0x1000, 0x1088, 0x1088}, 1},
      {"ready again before each transfer", {0x1000, 0x1088, 0x1000, 0x1088}, 2},
      {"SO kept low after the transfer", {0x1000, 0x1080, 0x1080}, 2},
      {"ready taken back before arming", {0x1000, 0x1008, 0x1088}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console console;
    for (int i = 0; i < 3; ++i) console.link().Queue(0x1000u + i);
    console.Write16(0x04000134, 0);
    for (std::uint16_t value : c.writes) console.Write16(0x04000128, value);
    EXPECT_EQ(console.link().TakeReceived().size(), c.transfers);
    EXPECT_EQ(console.io().link().soHigh(), (c.writes.back() & 0x0008) != 0);
  }
}

TEST(ConsoleBus, SlotAccessesArriveAsHalfwordsLowHalfFirst) {
  // r0 = 0x08000100 (or a mirror); ldr r1,[r0]; ldrh r2,[r0,#6]; ldrb r3,[r0,#9]; str r1,[r0,#0x10]; b .
  const std::vector<std::uint32_t> program = {0xE59F0010, 0xE5901000, 0xE1D020B6, 0xE5D03009,
                                              0xE5801010, 0xEAFFFFFE, 0x08000100};
  for (std::uint32_t base : {0x08000100u, 0x0A000100u, 0x0C000100u}) {
    SCOPED_TRACE(base);
    Console console;
    auto cartridge = std::make_shared<RecordingCartridge>();
    console.PlugCartridge(cartridge);
    std::vector<std::uint32_t> words = program;
    words.back() = base;
    Load(console, words);
    ASSERT_EQ(console.Run(50), StopReason::kBudgetExceeded) << console.faultMessage();
    EXPECT_EQ(cartridge->accesses, (std::vector<Access>{{'r', 0x100, 0xA100},
                                                        {'r', 0x102, 0xA102},
                                                        {'r', 0x106, 0xA106},
                                                        {'r', 0x108, 0xA108},
                                                        {'w', 0x110, 0xA100},
                                                        {'w', 0x112, 0xA102}}));
    EXPECT_EQ(console.Register(1), 0xA102A100u);
    EXPECT_EQ(console.Register(2), 0xA106u);
    EXPECT_EQ(console.Register(3), 0xA1u);  // odd byte: high half of the halfword
  }
}

TEST(ConsoleBus, EepromTakesTheTopOfTheMirrorOnlyWhilePlugged) {
  Console console;
  auto cartridge = std::make_shared<RecordingCartridge>();
  console.PlugCartridge(cartridge);
  console.Write16(0x0D000000, 1);
  ASSERT_EQ(cartridge->accesses.size(), 1u);
  EXPECT_EQ(cartridge->accesses[0], (Access{'w', 0x01000000, 1}));

  auto eeprom = std::make_shared<RecordingEeprom>();
  console.PlugEeprom(eeprom);
  console.Write16(0x0D000000, 1);
  console.Write16(0x0DFFFFFE, 0);
  console.Write16(0x0C000000, 7);  // still the cartridge
  EXPECT_EQ(eeprom->written, (std::vector<std::uint16_t>{1, 0}));
  EXPECT_EQ(cartridge->accesses.size(), 2u);
}

TEST(ConsoleBus, EmptySlotAndMissingBackupReadAsOpenBus) {
  Console console;
  EXPECT_EQ(console.Read16(0x08000000), 0x0000);
  EXPECT_EQ(console.Read16(0x080001FE), 0x00FF);
  EXPECT_EQ(console.Read16(0x09FFFFFE), 0xFFFF);  // halfword index wraps at 16 bits
  EXPECT_EQ(console.Read32(0x08000004), 0x00030002u);
  EXPECT_EQ(console.Read8(0x0E000000), 0xFF);
  EXPECT_EQ(console.Read16(0x0E001234), 0xFFFF);
}

TEST(ConsoleBus, RomCartridgeHasAValidHeaderAndEndsInOpenBus) {
  auto rom = std::make_shared<RomCartridge>(0x100000, "ZORBLY TEST", "ZTST");
  const std::vector<std::uint8_t>& bytes = rom->bytes();
  EXPECT_EQ(bytes[0x04], 0x24);
  EXPECT_EQ(bytes[0x9F], 0x07);  // last logo byte
  EXPECT_EQ(std::string(bytes.begin() + 0xA0, bytes.begin() + 0xAB), "ZORBLY TEST");
  EXPECT_EQ(std::string(bytes.begin() + 0xAC, bytes.begin() + 0xB0), "ZTST");
  EXPECT_EQ(bytes[0xB2], 0x96);
  std::uint8_t sum = 0;
  for (int i = 0xA0; i <= 0xBC; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
  EXPECT_EQ(static_cast<std::uint8_t>(sum + bytes[0xBD] + 0x19), 0);

  Console console;
  console.PlugCartridge(rom);
  EXPECT_EQ(console.Read16(0x080FFFFE), 0xFFFF);
  EXPECT_EQ(console.Read16(0x08100000), 0x0000);  // open bus from 1 MB on
  EXPECT_EQ(console.Read16(0x08100002), 0x0001);
}

struct DmaCase {
  const char* name;
  std::uint32_t source;
  std::uint32_t destination;
  std::uint32_t control;
};

TEST(ConsoleDma, ImmediateTransfersInBothUnitsAndDirections) {
  // Source words at 0x02000000: 0x03020100, 0x07060504, ...
  const DmaCase cases[] = {
      {"32-bit, both incrementing", 0x02000000, 0x03000000, 0x84000004},
      {"16-bit, both incrementing", 0x02000000, 0x03000000, 0x80000008},
      {"32-bit, both decrementing", 0x0200000C, 0x0300000C, 0x84A00004},
      {"16-bit, source decrementing", 0x0200000E, 0x03000000, 0x80800008},
  };
  for (const DmaCase& c : cases) {
    SCOPED_TRACE(c.name);
    Console console;
    std::vector<std::uint8_t> source(16);
    for (int i = 0; i < 16; ++i) source[i] = static_cast<std::uint8_t>(i);
    console.WriteBytes(0x02000000, source);
    console.Write32(0x040000D4, c.source);
    console.Write32(0x040000D8, c.destination);
    console.Write32(0x040000DC, c.control);
    EXPECT_EQ(console.Read16(0x040000DE) & 0x8000, 0) << "enable bit clears when done";
    std::vector<std::uint8_t> moved = console.ReadBytes(0x03000000, 16);
    if (c.source > 0x02000000 && c.destination == 0x03000000) {
      // Reversed halfword order.
      for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(moved[2 * i], source[14 - 2 * i]);
        EXPECT_EQ(moved[2 * i + 1], source[15 - 2 * i]);
      }
    } else {
      EXPECT_EQ(moved, source);
    }
  }
}

TEST(ConsoleDma, ReachesCartridgeAndEepromSpaces) {
  Console console;
  auto cartridge = std::make_shared<RecordingCartridge>();
  auto eeprom = std::make_shared<RecordingEeprom>();
  console.PlugCartridge(cartridge);
  console.PlugEeprom(eeprom);

  // Two 32-bit units from the cartridge: four 16-bit reads, low half first.
  console.Write32(0x040000D4, 0x08000200);
  console.Write32(0x040000D8, 0x02000100);
  console.Write32(0x040000DC, 0x84000002);
  EXPECT_EQ(console.Read32(0x02000100), 0xA202A200u);
  EXPECT_EQ(console.Read32(0x02000104), 0xA206A204u);
  EXPECT_EQ(cartridge->accesses.size(), 4u);

  // A request stream to the EEPROM, one bit per 16-bit unit.
  const std::vector<std::uint8_t> bits = {1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  console.WriteBytes(0x02000200, bits);
  console.Write32(0x040000D4, 0x02000200);
  console.Write32(0x040000D8, 0x0D000000);
  console.Write32(0x040000DC, 0x80000008);
  EXPECT_EQ(eeprom->written, (std::vector<std::uint16_t>{1, 1, 0, 0, 1, 0, 0, 1}));

  // And an answer back: 68 units from a fixed source address.
  console.Write32(0x040000D4, 0x0D000000);
  console.Write32(0x040000D8, 0x02000300);
  console.Write32(0x040000DC, 0x81000044);
  EXPECT_EQ(eeprom->reads, 68u);
  EXPECT_EQ(console.Read16(0x02000300), 0);
  EXPECT_EQ(console.Read16(0x02000302), 1);
  EXPECT_TRUE(cartridge->accesses.size() == 4u) << "EEPROM traffic must not reach the cartridge";
}

TEST(ConsoleRun, BudgetEndsAnEndlessLoop) {
  Console console;
  Load(console, {0xEAFFFFFE});  // b .
  EXPECT_EQ(console.Run(1'000'000), StopReason::kBudgetExceeded);
  EXPECT_EQ(console.pc(), kProgram);
  EXPECT_LE(console.instructionsExecuted(), 1'000'000u);
  EXPECT_GE(console.instructionsExecuted(), 999'000u);
}

TEST(ConsoleRun, ResumesThumbCodeInThumbState) {
  Console console;
  Load(console, {0xE7FD3001});  // loop: adds r0,#1; b loop
  console.SetProgramCounter(kProgram, true);
  ASSERT_EQ(console.Run(1000), StopReason::kBudgetExceeded) << console.faultMessage();
  const std::uint32_t first = console.Register(0);
  EXPECT_GT(first, 0u);
  ASSERT_EQ(console.Run(1000), StopReason::kBudgetExceeded) << console.faultMessage();
  EXPECT_GT(console.Register(0), first);
  EXPECT_NE(console.cpsr() & 0x20, 0u);
}

TEST(ConsoleRun, SoftResetStopsWithTheBootFlagsRestart) {
  // strb r1,[0x03007FFA]; mov sp,#0; swi 0
  const std::vector<std::uint32_t> program = {0xE59F000C, 0xE5C01000, 0xE3A0D000, 0xEF000000,
                                              0xEAFFFFFE, 0x03007FFA};
  struct Case {
    std::uint8_t flag;
    StopReason reason;
    std::uint32_t entry;
  };
  for (const Case& c : {Case{1, StopReason::kRestartIntoRam, 0x02000000},
                        Case{0, StopReason::kRestartIntoCartridge, 0x08000000}}) {
    SCOPED_TRACE(int{c.flag});
    Console console;
    Load(console, program, 0x03000000);
    console.SetRegister(1, c.flag);
    EXPECT_EQ(console.Run(1000), c.reason) << console.faultMessage();
    EXPECT_EQ(console.bootFlag(), c.flag);
    EXPECT_EQ(console.pc(), c.entry);
    EXPECT_EQ(console.cpsr() & 0x3F, 0x1Fu) << "system mode, ARM state";
    EXPECT_EQ(console.StackPointer(Console::kModeSys), 0x03007F00u);
    EXPECT_EQ(console.StackPointer(Console::kModeIrq), 0x03007FA0u);
    EXPECT_EQ(console.Read8(0x03007FFA), 0) << "the BIOS clears the top of internal RAM";
  }

  // A restart into RAM leaves the console ready to run the image there.
  Console console;
  Load(console, {0xE3A00007, 0xEAFFFFFE}, 0x02000000);  // mov r0,#7; b .
  Load(console, program, 0x03000000);
  console.SetRegister(1, 1);
  ASSERT_EQ(console.Run(1000), StopReason::kRestartIntoRam);
  EXPECT_EQ(console.Run(1000), StopReason::kBudgetExceeded) << console.faultMessage();
  EXPECT_EQ(console.Register(0), 7u);
}

TEST(ConsoleRun, FaultsOnWhatTheConsoleCannotDo) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> program;
  };
  const Case cases[] = {
      {"BIOS call other than SoftReset", {0xEF010000}},  // swi 0x10000
      {"clz (ARMv5)", {0xE16F0F11}},
      {"blx register (ARMv5)", {0xE12FFF31}},
      {"read of unmapped memory", {0xE3A00201, 0xE5901000}},  // ldr r1,[0x10000000]
      {"write past external RAM", {0xE3A00781, 0xE5800000}},  // str r0,[0x02040000]
      // Arms the link, polls it with nothing queued, then reads unmapped
      // memory in the same block: the fault must not hide behind the wait.
      {"fault after a link wait", {0xE59F0018, 0xE3A01A01, 0xE3811088, 0xE1C012B8, 0xE1D032B8, 0xE3A02201,
                                   0xE5921000, 0xEAFFFFFE, 0x04000100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console console;
    std::vector<std::uint32_t> program = c.program;
    program.push_back(0xEAFFFFFE);
    Load(console, program);
    console.SetRegister(1, 0x02000100);
    EXPECT_EQ(console.Run(1000), StopReason::kFault);
    EXPECT_FALSE(console.faultMessage().empty());
  }
}

TEST(ConsoleRun, CountsInstructionsWithOrWithoutTheCodeHook) {
  // mov r0,#10; loop: subs r0,r0,#1; bne loop; swi 0  -> 1 + 2*10 + 1
  Console console;
  Load(console, {0xE3A0000A, 0xE2500001, 0x1AFFFFFD, 0xEF000000});
  console.Write8(0x03007FFA, 1);
  ASSERT_EQ(console.Run(1000), StopReason::kRestartIntoRam) << console.faultMessage();
  EXPECT_EQ(console.instructionsExecuted(), 22u);

  // Switched on after the code was translated: the hook must still see it.
  console.SetInstructionCounting(true);
  console.SetProgramCounter(kProgram);
  console.Write8(0x03007FFA, 1);
  ASSERT_EQ(console.Run(1000), StopReason::kRestartIntoRam) << console.faultMessage();
  EXPECT_EQ(console.instructionsExecuted(), 22u);
}

TEST(ConsoleRun, RewrittenCodeRunsAnew) {
  const std::vector<std::uint32_t> movOne = {0xE3A00001, 0xEAFFFFFE};  // mov r0,#1; b .
  const std::vector<std::uint32_t> movTwo = {0xE3A00002, 0xEAFFFFFE};  // mov r0,#2; b .

  Console console;
  Load(console, movOne, 0x03000000);
  console.Run(100);
  EXPECT_EQ(console.Register(0), 1u);

  // By the host.
  Load(console, movTwo, 0x03000000);
  console.Run(100);
  EXPECT_EQ(console.Register(0), 2u);

  // By DMA: copy the first program back over it.
  Load(console, movOne, 0x02000000);
  console.Write32(0x040000D4, 0x02000000);
  console.Write32(0x040000D8, 0x03000000);
  console.Write32(0x040000DC, 0x84000002);
  console.SetProgramCounter(0x03000000);
  console.Run(100);
  EXPECT_EQ(console.Register(0), 1u);
}

TEST(ConsoleTimers, CountOnTheClockFromTheirReloadValue) {
  constexpr std::uint32_t L = 0x100, H = 0x102;  // timer 0; timer 1 is 4 above
  struct Case {
    const char* what;
    std::uint16_t reload, control;
    double after;            // cycles since the timer was turned on
    std::uint16_t expected;  // its counter then
  } cases[] = {
      {"one tick per cycle", 0x0000, 0x0080, 300, 300},
      {"starts from the reload value", 0xFF00, 0x0080, 0x10, 0xFF10},
      {"reloads on overflow", 0xFFF0, 0x0080, 20, 0xFFF4},
      {"reloads on every overflow", 0xFFF0, 0x0080, 16 * 3 + 5, 0xFFF5},
      {"divider 64", 0x0000, 0x0081, 64 * 7 + 63, 7},
      {"divider 1024", 0x0000, 0x0083, 1024 * 3, 3},
      {"off: does not count", 0x1234, 0x0000, 500, 0x0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double now = 1000;
    Timers timers;
    timers.SetClock([&] { return now; });
    timers.Write16(L, c.reload);
    timers.Write16(H, c.control);
    now += c.after;
    EXPECT_EQ(timers.Read16(L), c.expected);
  }
}

TEST(ConsoleTimers, CountUpTicksOnTheOverflowsBelowAndStartingAgainReloads) {
  double now = 0;
  Timers timers;
  timers.SetClock([&] { return now; });
  timers.Write16(0x100, 0xFFFC);  // timer 0 overflows every 4 cycles
  timers.Write16(0x102, 0x0080);
  timers.Write16(0x106, 0x0084);  // timer 1 counts them
  now = 4 * 10 + 1;
  EXPECT_EQ(timers.Read16(0x104), 10);
  EXPECT_EQ(timers.Read16(0x100), 0xFFFD);

  timers.Write16(0x102, 0x0000);  // stopped: holds its count
  now += 100;
  EXPECT_EQ(timers.Read16(0x100), 0xFFFD);
  EXPECT_EQ(timers.Read16(0x104), 10);
  timers.Write16(0x100, 0x0010);  // a new reload value is not the count
  EXPECT_EQ(timers.Read16(0x100), 0xFFFD);
  timers.Write16(0x102, 0x0080);
  EXPECT_EQ(timers.Read16(0x100), 0x0010);
}

}  // namespace
}  // namespace zorbly::sim
