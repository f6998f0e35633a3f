// Console cycles per word on the link: how close each receive loop of the
// loader comes to the link's own pace (16 us a word, 268.4 cycles at
// 16.78 MHz). The console runs with per-instruction cycle timing and the
// link model's overlap: a word shifts while the loader works, and the loader
// waits only for what has not arrived yet. Flash kinds are timed with their
// chips busy for the datasheets' typical times; "chip bound" is what their
// own erase and program time allows at best, so a ratio against the larger
// of the two shows what the loader adds.
//
// RECEIVE_PROFILE=NAME runs only that cartridge and prints, for its blank
// write, the cycles per word spent at each loader address and the link's
// idle time, for finding what keeps the link waiting.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <random>
#include <vector>

#include "loader/include/remote_protocol.h"
#include "sim/cable/chip_busy_time.h"
#include "sim/cable/simulated_time.h"
#include "sim/cartridge/flash_catalogue.h"
#include "sim/link_port.h"
#include "sim/loader_session.h"

namespace {

namespace protocol = zorbly::protocol;
using zorbly::sim::Console;
using zorbly::sim::LoaderSession;
using zorbly::sim::StopReason;

constexpr std::uint32_t kLength = 0x80000;  // 512 KB: whole blocks on every kind
constexpr double kLinkCycles = zorbly::sim::LinkPort::kWordCycles;

std::vector<std::uint32_t> RandomWords(std::size_t count) {
  std::mt19937 rng(1);
  std::vector<std::uint32_t> words(count);
  for (auto& w : words) w = rng();
  return words;
}

struct Timing {
  double cycles = 0;     // console cycles of the call, call words included
  double chipCycles = 0; // the busiest chip's own busy time
  bool ok = false;
};

Timing Call(LoaderSession& session, zorbly::sim::ChipBusyTime* chips, std::uint32_t code, std::uint32_t address,
            const std::vector<std::uint32_t>& data) {
  std::vector<std::uint32_t> words = {code, address, static_cast<std::uint32_t>(data.size() * 4), 0};
  words.insert(words.end(), data.begin(), data.end());
  Console& console = session.console();
  const double before = console.NowCycles();
  const std::uint64_t chipBefore = chips ? chips->busiestChipNs() : 0;
  Timing t;
  const StopReason stop = session.Send(words);
  t.ok = (stop == StopReason::kWaitingForLink || stop == StopReason::kRestartIntoRam) &&
         session.PendingToLoader() == 0;
  t.cycles = console.NowCycles() - before;
  if (chips) t.chipCycles = static_cast<double>(chips->busiestChipNs() - chipBefore) * Console::kClockHz / 1e9;
  return t;
}

}  // namespace

int main() {
  const std::vector<std::uint32_t> data = RandomWords(kLength / 4);
  const double words = static_cast<double>(data.size() + 4);
  std::printf("Console cycles per link word (link alone: %.1f), %u KB per call\n\n", kLinkCycles, kLength / 1024);
  std::printf("%-18s %4s %10s %8s %12s %10s\n", "receive loop", "kind", "cycles/wd", "/ link", "chip bound", "/ max");

  std::map<std::string, double> toLink, toMax;
  auto print = [&](const char* name, int kind, const Timing& t, double callWords = 0) {
    const double n = callWords > 0 ? callWords : words;
    const double perWord = t.cycles / n;
    const double chipPerWord = t.chipCycles / n;
    toLink[name] = perWord / kLinkCycles;
    toMax[name] = perWord / std::max(kLinkCycles, chipPerWord);
    char kindText[8] = "-";
    if (kind >= 0) std::snprintf(kindText, sizeof kindText, "%d", kind);
    char chipText[16] = "-";
    if (chipPerWord > 0) std::snprintf(chipText, sizeof chipText, "%.1f", chipPerWord);
    std::printf("%-18s %4s %10.1f %8.3f %12s %10.3f%s\n", name, kindText, perWord, perWord / kLinkCycles, chipText,
                perWord / std::max(kLinkCycles, chipPerWord), t.ok ? "" : "  (call did not complete)");
  };

  {
    LoaderSession session;
    session.console().SetCycleTiming(true);
    const std::vector<std::uint32_t> part(data.begin(), data.begin() + 0x8000);
    print("WriteMemory", -1, Call(session, nullptr, protocol::kWriteMemory, 0x02000000, part),
          static_cast<double>(part.size() + 4));
  }
  {
    LoaderSession session;
    session.console().SetCycleTiming(true);
    const std::vector<std::uint32_t> part(data.begin(), data.begin() + 0x8000);
    std::vector<std::uint32_t> words = {protocol::kRamLoad, 0x20000, 0, 0};
    words.insert(words.end(), part.begin(), part.end());
    Console& console = session.console();
    const double before = console.NowCycles();
    Timing t;
    t.ok = session.Send(words) == StopReason::kRestartIntoRam;
    t.cycles = console.NowCycles() - before;
    toLink["RamLoad"] = t.cycles / (part.size() + 4) / kLinkCycles;
    std::printf("%-18s %4s %10.1f %8.3f %12s %10.3f%s\n", "RamLoad", "-", t.cycles / (part.size() + 4),
                t.cycles / (part.size() + 4) / kLinkCycles, "-", t.cycles / (part.size() + 4) / kLinkCycles,
                t.ok ? "" : "  (did not restart)");
  }

  const char* cartridges[] = {"intel-0017", "intel-0017-pair", "sharp-00e2", "sequence-22da",
                              "sequence-22c4", "intel-8897", "intel-88c4-pair", "page-001c-pair"};
  for (const char* name : cartridges) {
    const char* only = std::getenv("RECEIVE_PROFILE");
    if (only && std::string(only) != name) continue;
    for (bool holding : {false, true}) {
      const auto& entry = zorbly::sim::FindInCatalogue(name);
      auto cart = entry.make({0, 0, 0});  // all busy time from ChipBusyTime
      zorbly::sim::SimulatedTime time;
      auto chips = std::make_shared<zorbly::sim::ChipBusyTime>(cart, time);
      LoaderSession session;
      session.SetBudget(4'000'000'000ull);
      session.console().PlugCartridge(chips);
      session.console().SetCycleTiming(true);
      time.Attach(&session.console());
      session.Call(protocol::kCartInfo);
      session.Receive(3);
      if (holding) {
        for (std::uint32_t at = 0; at < kLength; at += 0x2000) cart->Poke(at, 0x1234);
      }
      std::map<std::uint32_t, double> profile, idleAt; double lastIdle = 0; std::vector<std::pair<double, std::uint32_t>> hist;
      double lastCycles = 0;
      std::uint32_t lastPc = 0;
      const char* want = std::getenv("RECEIVE_PROFILE");
      if (want && std::string(want) == name && !holding) {
        Console& console = session.console();
        console.SetInstructionObserver([&](std::uint32_t pc) {
          const double now = console.NowCycles();
          profile[lastPc] += now - lastCycles;
          const double idle = console.io().link().idleCycles();
          hist.push_back({now, pc}); if (hist.size() > 4096) hist.erase(hist.begin(), hist.begin() + 2048);
          if (idle > lastIdle) {
            const double endedAt = now - (idle - lastIdle);
            std::uint32_t where = 0;
            for (auto it = hist.rbegin(); it != hist.rend(); ++it) if (it->first <= endedAt) { where = it->second; break; }
            idleAt[where] += idle - lastIdle;
          }
          lastIdle = idle;
          lastCycles = now;
          lastPc = pc;
        });
        lastCycles = console.NowCycles();
      }
      char label[40];
      std::snprintf(label, sizeof label, "%s%s", name, holding ? " used" : "");
      print(label, static_cast<int>(entry.kind), Call(session, chips.get(), protocol::kFlashWrite, 0, data));
      if (!profile.empty()) {
        std::printf("  link wait %.1f chip wait %.1f busy %.1f per word, transfers %llu armedNotReady %llu early %llu\n",
                    session.console().waitedCycles(Console::Wait::kLink) / words,
                    session.console().waitedCycles(Console::Wait::kChip) / words,
                    session.console().busyCycles() / words,
                    (unsigned long long)session.console().link().transfers(),
                    (unsigned long long)session.console().io().link().armedNotReady(),
                    (unsigned long long)session.console().io().link().earlyDataReads());
        std::printf("  link idle %.1f per word; chip idle %.1f cycles between operations (%llu gaps)\n",
                    session.console().io().link().idleCycles() / words,
                    chips->gaps() ? static_cast<double>(chips->gapNs()) / chips->gaps() * Console::kClockHz / 1e9 : 0.0,
                    static_cast<unsigned long long>(chips->gaps()));
        std::vector<std::pair<double, std::uint32_t>> top;
        for (auto& [pc, c] : profile) top.push_back({c, pc});
        std::sort(top.rbegin(), top.rend());
        for (std::size_t i = 0; i < top.size(); ++i) std::printf("  %08x %.1f\n", top[i].second, top[i].first / words);
        for (auto& [pc, c] : idleAt) if (c > 0) std::printf("  idle-at %08x %.2f\n", pc, c / words);
      }
    }
  }
  if (!std::getenv("RECEIVE_PROFILE")) {
    std::printf("\nRAM: WriteMemory %.3f, RamLoad %.3f x link (goal <= 1.05)\n", toLink["WriteMemory"],
                toLink["RamLoad"]);
    std::printf("buffered pairs, blank: kind 3 %.3f, kind 9 %.3f x link (goal <= 1.05)\n", toLink["intel-0017-pair"],
                toLink["page-001c-pair"]);
    std::printf("holding data: kind 3 %.3f, kind 9 %.3f x max(link, chips) (goal <= 1.10)\n",
                toMax["intel-0017-pair used"], toMax["page-001c-pair used"]);
  }
  std::printf("\n\"used\": every block holds data first, so FlashWrite erases it. chip bound: the busiest\n"
              "chip's erase + program time per word. / max: cycles against the larger of link and chips.\n");
  return 0;
}
