// Reading each kind of backup memory against what the link itself can carry,
// on the virtual cable's simulated clock: the whole save by ReadChecked (one
// call, each block's sums after it), and by the save tools' own read
// (ReadSave: SaveRead, EepromRead or ReadMemory in 16 KB pieces) for
// comparison. A checked read is what save backup and save verify need.
// Goal: 0.95 of the link's rate or more, where the memory can be read that
// fast; an EEPROM cannot (its blocks come over a serial bus), and its floor
// is printed instead.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/console/save_transfer.h"
#include "remote_protocol.h"
#include "sim/cable/started_loader.h"

namespace {

using namespace zorbly;

constexpr double kLinkWordNs = 16'000;

struct Result {
  double checked = 0;  // of the link's rate
  double tools = 0;
  bool ok = false;
};

Result Measure(const char* save, std::uint32_t bytes, std::uint32_t address) {
  Result r;
  sim::VirtualConsoleOptions options;
  options.save = save;
  std::string error;
  sim::StartedLoader rig(options, error);
  if (!rig.cable) return r;
  std::uint32_t x = 9;
  for (auto& b : rig.cable->slot().saveData) b = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
  if (!rig.Start()) return r;
  sim::VirtualCable* cable = rig.cable.get();
  console::LoaderCalls& calls = *rig.calls;
  const cable::DownloadReport& report = rig.report;
  const double linkNs = bytes / 4 * kLinkWordNs;

  std::vector<std::uint8_t> out(bytes);
  std::vector<std::uint32_t> bad;
  std::uint64_t start = cable->time().NowNs();
  const std::uint32_t block = bytes < 0x8000 ? bytes : 0x8000;
  r.ok = calls.ReadChecked(address, out, block, bad) == cable::CableStatus::kOk && bad.empty();
  r.checked = linkNs / static_cast<double>(cable->time().NowNs() - start);

  console::SaveMemory memory{report.cartridge->saveType.value_or(0), false};
  // Without the mapper a banked SRAM's tools read its first bank only.
  r.ok = r.ok && calls.MapperInfo(memory.mapperPresent) == cable::CableStatus::kOk;
  std::vector<std::uint8_t> held;
  start = cable->time().NowNs();
  r.ok = r.ok && console::ReadSave(calls, memory, held).ok() && held.size() == bytes;
  r.tools = linkNs / static_cast<double>(cable->time().NowNs() - start);
  return r;
}

}  // namespace

int main() {
  struct Case {
    const char* save;
    std::uint32_t bytes;
    std::uint32_t address;
    bool serial;  // an EEPROM: its own bus is slower than the link
  };
  const Case cases[] = {
      {"sram32k", 0x8000, 0x0E000000, false},     {"sram128k", 0x20000, 0x0E000000, false},
      {"flash64k", 0x10000, 0x0E000000, false},   {"flash128k", 0x20000, 0x0E000000, false},
      {"cartflash", 0x100000, 0x0E000000, false}, {"eeprom512", 0x200, 0x0D000000, true},
      {"eeprom8k", 0x2000, 0x0D000000, true},
  };
  std::printf("Backup memory read against the link's own rate (4 bytes per 16 us word), simulated time\n\n");
  std::printf("%-10s %8s %12s %12s\n", "memory", "bytes", "ReadChecked", "save tools");
  double worst = 1e9;
  for (const Case& c : cases) {
    const Result r = Measure(c.save, c.bytes, c.address);
    std::printf("%-10s %8u %12.3f %12.3f%s%s\n", c.save, c.bytes, r.checked, r.tools, c.serial ? "  (serial bus)" : "",
                r.ok ? "" : "  (FAILED)");
    if (!c.serial && r.checked < worst) worst = r.checked;
  }
  std::printf("\ngoal: save backup and save verify at 0.95 of the link or more (parallel buses): worst %.3f, %s\n",
              worst, worst >= 0.95 ? "met" : "NOT MET");
  return 0;
}
