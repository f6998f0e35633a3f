// How much work the loader does per word on its hot paths, counted in ARM
// instructions on the console simulator, plus the image sizes.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "loader/host/console_loader.h"
#include "loader/include/remote_protocol.h"
#include "sim/loader_session.h"

namespace {

using zorbly::sim::Console;
using zorbly::sim::LoaderSession;
using zorbly::sim::StopReason;
namespace protocol = zorbly::protocol;

std::vector<std::uint32_t> Pattern(std::size_t count) {
  std::vector<std::uint32_t> words(count);
  for (std::size_t i = 0; i < count; ++i) words[i] = 0x9E3779B9u * static_cast<std::uint32_t>(i + 1);
  return words;
}

// Instructions of one call: its four call words plus what follows.
struct Measure {
  Console& console;
  std::uint64_t start;
  explicit Measure(Console& c) : console(c) {
    console.SetInstructionCounting(true);
    console.ResetInstructionCount();
    start = console.instructionsExecuted();
  }
  std::uint64_t Count() const { return console.instructionsExecuted() - start; }
};

double PerWord(std::uint64_t withData, std::uint64_t withoutData, std::size_t words) {
  return static_cast<double>(withData - withoutData) / static_cast<double>(words);
}

void WriteMemoryPath() {
  constexpr std::size_t kWords = 0x8000;  // 128 KB
  // A zero-length call gives the fixed cost, so the figure is per word only.
  std::uint64_t empty = 0;
  {
    LoaderSession session;
    Measure measure(session.console());
    session.Call(protocol::kWriteMemory, 0x02010000, 0);
    empty = measure.Count();
  }
  LoaderSession session;
  Measure measure(session.console());
  session.Call(protocol::kWriteMemory, 0x02010000, kWords * 4);
  session.Send(Pattern(kWords));
  const std::uint64_t total = measure.Count();
  std::printf("WriteMemory: %zu words, %llu instructions, %.2f per received word (fixed cost %llu)%s\n", kWords,
              static_cast<unsigned long long>(total), PerWord(total, empty, kWords),
              static_cast<unsigned long long>(empty),
              session.lastStop() == StopReason::kWaitingForLink ? "" : "  [did not return to the loop]");
}

void RamLoadPath() {
  constexpr std::size_t kWords = 0x10000;  // 256 KB, all of external RAM
  LoaderSession session;
  Measure measure(session.console());
  session.Call(protocol::kRamLoad, kWords * 4);
  const std::uint64_t callOnly = measure.Count();
  const auto begin = std::chrono::steady_clock::now();
  session.Send(Pattern(kWords));
  const auto end = std::chrono::steady_clock::now();
  const std::uint64_t total = measure.Count();
  std::printf("RamLoad: %zu words, %llu instructions, %.2f per received word (call words %llu), %s, %.1f ms counted\n",
              kWords, static_cast<unsigned long long>(total), PerWord(total, callOnly, kWords),
              static_cast<unsigned long long>(callOnly), zorbly::sim::StopReasonName(session.lastStop()),
              std::chrono::duration<double, std::milli>(end - begin).count());

  // The same without the per-instruction hook: how fast the simulator runs.
  LoaderSession fast;
  fast.Call(protocol::kRamLoad, kWords * 4);
  const auto fastBegin = std::chrono::steady_clock::now();
  fast.Send(Pattern(kWords));
  const auto fastEnd = std::chrono::steady_clock::now();
  std::printf("RamLoad without counting: %.1f ms for %zu words (%s)\n",
              std::chrono::duration<double, std::milli>(fastEnd - fastBegin).count(), kWords,
              zorbly::sim::StopReasonName(fast.lastStop()));
}

void FindSlotFullRange() {
  LoaderSession session;
  Measure measure(session.console());
  // The host's search: 16 bytes at every 32 KB step over the 32 MB cartridge
  // space; an empty slot never matches a title.
  session.Call(protocol::kFindSlot, 0x080000A0, 0x02000000, (0x8000u << 16) | 16);
  session.Send(Pattern(4));
  const std::vector<std::uint32_t> reply = session.Receive(1);
  std::printf("FindSlot over 32 MB, no match: %llu instructions (1024 steps), reply %s\n",
              static_cast<unsigned long long>(measure.Count()),
              reply.size() == 1 && reply[0] == 0 ? "0" : "unexpected");

  LoaderSession bytewise;
  Measure measureBytes(bytewise.console());
  // A step of 2 bytes over 64 KB: dominated by the per-step cost.
  bytewise.Call(protocol::kFindSlot, 0x08000000, 0x10000, (2u << 16) | 16);
  bytewise.Send(Pattern(4));
  bytewise.Receive(1);
  std::printf("FindSlot over 64 KB in 2-byte steps: %llu instructions, %.2f per step\n",
              static_cast<unsigned long long>(measureBytes.Count()),
              static_cast<double>(measureBytes.Count()) / (0x10000 / 2));
}

}  // namespace

int main() {
  std::printf("Loader image: %zu bytes; resident part: %zu bytes at offset 0x%zX (runs at 0x03000000)\n",
              zorbly::ConsoleLoaderSize, zorbly::ConsoleLoaderResidentSize, zorbly::ConsoleLoaderResidentOffset);
  WriteMemoryPath();
  RamLoadPath();
  FindSlotFullRange();
  return 0;
}
