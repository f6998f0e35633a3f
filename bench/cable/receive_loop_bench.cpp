// Console cycles per word on the link: how close each receive loop of the
// loader comes to the link's own pace (16 us a word, 268.4 cycles at
// 16.78 MHz). The console runs with per-instruction cycle timing and the
// link model's overlap: a word shifts while the loader works, and the loader
// waits only for what has not arrived yet. Flash kinds are timed with their
// chips busy for the datasheets' typical times; "chip bound" is what their
// own erase and program time allows at best, so a ratio against the larger
// of the two shows what the loader adds.
//
// Then reads: ReadChecked from the cartridge and each backup memory, against
// the link's pace. The last lines hold one goal each and the summary.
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
#include "sim/backup/flash_backup.h"
#include "sim/backup/serial_eeprom.h"
#include "sim/backup/sram.h"
#include "sim/cartridge/empty_slot.h"
#include "sim/cartridge/flash_catalogue.h"
#include "sim/cartridge/mapper.h"
#include "sim/cartridge/rom_cartridge.h"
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
  std::printf("\"used\": every block holds data first, so FlashWrite erases it. chip bound: the busiest\n"
              "chip's erase + program time per word. / max: cycles against the larger of link and chips.\n\n");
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
  if (std::getenv("RECEIVE_PROFILE")) return 0;

  // Reads: ReadChecked from each memory a backup or a dump reads, against
  // the link's own pace; the block sums ride along.
  std::printf("\n%-18s %10s %10s\n", "ReadChecked from", "cycles/wd", "of link");
  std::map<std::string, double> readRate;
  auto read = [&](const char* name, LoaderSession& session, std::uint32_t address, std::uint32_t bytes) {
    Console& console = session.console();
    console.SetCycleTiming(true);
    const std::uint32_t block = bytes < 0x8000 ? bytes : 0x8000;
    const std::size_t replies = bytes / 4 + 2 * ((bytes + block - 1) / block);
    const double before = console.NowCycles();
    session.Call(protocol::kReadChecked, address, bytes, block);
    const bool ok = session.Receive(replies).size() == replies && session.lastStop() == StopReason::kWaitingForLink;
    const double perWord = (console.NowCycles() - before) / static_cast<double>(replies + 4);
    readRate[name] = kLinkCycles / perWord;
    std::printf("%-18s %10.1f %10.3f%s\n", name, perWord, kLinkCycles / perWord, ok ? "" : "  (call did not complete)");
  };
  auto withSave = [&](std::shared_ptr<zorbly::sim::BackupDevice> backup, LoaderSession& session) {
    session.console().PlugBackup(std::move(backup));
    session.Call(protocol::kLoaderInfo);
    session.Receive(1);
  };
  {
    LoaderSession session;
    std::vector<std::uint8_t> rom(kLength);
    for (std::size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<std::uint8_t>(data[i / 4] >> (8 * (i % 4)));
    session.console().PlugCartridge(std::make_shared<zorbly::sim::RomCartridge>(rom));
    read("cartridge", session, 0x08000000, kLength);
  }
  {
    LoaderSession session;
    withSave(std::make_shared<zorbly::sim::Sram>(0x8000), session);
    read("SRAM 32 KB", session, 0x0E000000, 0x8000);
  }
  {
    LoaderSession session;
    auto mapper = std::make_shared<zorbly::sim::Mapper>(std::make_shared<zorbly::sim::EmptySlot>());
    session.console().PlugCartridge(mapper);
    withSave(std::make_shared<zorbly::sim::Sram>(0x20000, [m = mapper.get()] { return m->BackupBank(); }), session);
    read("SRAM 128 KB banked", session, 0x0E000000, 0x20000);
  }
  for (const bool big : {false, true}) {
    LoaderSession session;
    withSave(big ? std::make_shared<zorbly::sim::FlashBackup>(0xC2, 0x09)
                 : std::make_shared<zorbly::sim::FlashBackup>(0xBF, 0xD4),
             session);
    read(big ? "flash 128 KB" : "flash 64 KB", session, 0x0E000000, big ? 0x20000 : 0x10000);
  }
  {
    LoaderSession session;
    auto eeprom = std::make_shared<zorbly::sim::SerialEeprom>(0x2000);
    session.console().PlugEeprom(eeprom);
    session.Call(protocol::kLoaderInfo);
    session.Receive(1);
    read("EEPROM 8 KB", session, 0x0D000000, 0x2000);
  }

  // One line per goal, then the summary.
  auto worst = [&](bool holding, std::string* which) {
    double value = 0;
    for (const char* name : cartridges) {
      const std::string key = std::string(name) + (holding ? " used" : "");
      if (toMax[key] > value) {
        value = toMax[key];
        *which = name;
      }
    }
    return value;
  };
  std::string worstBlankName, worstHoldingName;
  const double worstBlank = worst(false, &worstBlankName);
  const double worstHolding = worst(true, &worstHoldingName);
  double worstRead = 1e9;
  for (const char* name : {"cartridge", "SRAM 32 KB", "SRAM 128 KB banked", "flash 64 KB", "flash 128 KB"}) {
    worstRead = std::min(worstRead, readRate[name]);
  }
  auto verdict = [](bool met) { return met ? "met" : "NOT MET"; };
  std::printf("\nRAM: WriteMemory %.3f, RamLoad %.3f x link (goal <= 1.05): %s\n", toLink["WriteMemory"],
              toLink["RamLoad"], verdict(toLink["WriteMemory"] <= 1.05 && toLink["RamLoad"] <= 1.05));
  std::printf("kinds 3 and 9 blank: %.3f, %.3f x link (goal <= 1.05): %s\n", toLink["intel-0017-pair"],
              toLink["page-001c-pair"], verdict(toLink["intel-0017-pair"] <= 1.05 && toLink["page-001c-pair"] <= 1.05));
  std::printf("every kind blank: worst %.3f (%s) x max(link, chips) (goal <= 1.10): %s\n", worstBlank,
              worstBlankName.c_str(), verdict(worstBlank <= 1.10));
  std::printf("every kind holding data: worst %.3f (%s) x max(link, chips) (goal <= 1.10): %s\n", worstHolding,
              worstHoldingName.c_str(), verdict(worstHolding <= 1.10));
  std::printf("reads (cartridge, SRAM, flash backup): worst %.3f of link (goal >= 0.95): %s; EEPROM %.3f, its serial "
              "bus's own pace\n",
              worstRead, verdict(worstRead >= 0.95), readRate["EEPROM 8 KB"]);
  std::printf("every kind: worst blank %.3f, worst holding data %.3f, reads %.3f of link\n", worstBlank, worstHolding,
              worstRead);
  return 0;
}
