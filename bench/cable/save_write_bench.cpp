// Writing each kind of backup memory, on the virtual cable's simulated clock
// with the parts busy for their datasheet times (chip_datasheets.cpp): a
// restore of random bytes and an erase (every byte 0xFF) through the save
// tools' own write (WriteSave), each against the larger of the link's time
// for the data and the part's own erase and program time.
// Goal: at most 1.10 of that.

#include <algorithm>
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
  double seconds = 0;
  double chipSeconds = 0;
  double linkSeconds = 0;
  double ratio = 0;  // against the larger of link and part
  bool ok = false;
};

Result Measure(const char* save, bool erase) {
  Result r;
  sim::VirtualConsoleOptions options;
  options.save = save;
  std::string error;
  sim::StartedLoader rig(options, error);
  if (!rig.Start()) return r;
  sim::VirtualCable* cable = rig.cable.get();
  console::LoaderCalls& calls = *rig.calls;
  const cable::DownloadReport& report = rig.report;
  const console::SaveMemory memory{report.cartridge->saveType.value_or(0), false};
  const std::uint32_t bytes = console::SaveBytes(memory);
  std::vector<std::uint8_t> data(bytes, 0xFF);
  if (!erase) {
    std::uint32_t x = 3;
    for (auto& b : data) b = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
  }
  // A save that holds data, so that every erase has something to do.
  std::fill(cable->slot().saveData.begin(), cable->slot().saveData.end(), std::uint8_t{0x5A});
  const std::uint64_t busyBefore = cable->slot().BackupBusyNs();
  const std::uint64_t wordsBefore = cable->linkWordsSent();
  const std::uint64_t start = cable->time().NowNs();
  r.ok = console::WriteSave(calls, memory, data).ok();
  r.seconds = static_cast<double>(cable->time().NowNs() - start) / 1e9;
  const std::uint64_t words = cable->linkWordsSent() - wordsBefore;
  std::vector<std::uint8_t> back;
  r.ok = r.ok && console::ReadSave(calls, memory, back).ok() && back == data;
  r.chipSeconds = static_cast<double>(cable->slot().BackupBusyNs() - busyBefore) / 1e9;
  r.linkSeconds = static_cast<double>(words) * kLinkWordNs / 1e9;
  r.ratio = r.seconds / std::max(r.chipSeconds, r.linkSeconds);
  return r;
}

}  // namespace

int main() {
  const char* saves[] = {"sram32k", "sram128k", "flash64k", "flash128k", "cartflash", "eeprom512", "eeprom8k"};
  std::printf("Backup memory written by the save tools, simulated time, parts at their typical times\n\n");
  std::printf("%-10s %-8s %9s %9s %9s %9s\n", "memory", "write", "seconds", "link", "part", "/ max");
  double worstRestore = 0, worstErase = 0;
  for (const char* save : saves) {
    for (const bool erase : {false, true}) {
      const Result r = Measure(save, erase);
      std::printf("%-10s %-8s %9.3f %9.3f %9.3f %9.3f%s\n", save, erase ? "erase" : "restore", r.seconds,
                  r.linkSeconds, r.chipSeconds, r.ratio, r.ok ? "" : "  (FAILED)");
      (erase ? worstErase : worstRestore) = std::max(erase ? worstErase : worstRestore, r.ratio);
    }
  }
  std::printf("\ngoal: restore and erase at most 1.10 of max(link, part): worst restore %.3f, worst erase %.3f, %s\n",
              worstRestore, worstErase, worstRestore <= 1.10 && worstErase <= 1.10 ? "met" : "NOT MET");
  return 0;
}
