// What the checked read of a save costs: simulated time of a save read
// whole with the loader's check of every piece, against the same read with
// no check, for each backup type; and a whole restore (copy kept, write,
// read back) against the write alone.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/cable/download_session.h"
#include "core/console/loader_calls.h"
#include "core/console/save_transfer.h"
#include "core/io/memory_file_system.h"
#include "loader/host/console_loader.h"
#include "sim/cable/started_loader.h"
#include "sim/cable/virtual_cable.h"

namespace {

using namespace zorbly;

using Quiet = sim::QuietStatus;

double Seconds(sim::VirtualCable& cable, std::uint64_t since) {
  return static_cast<double>(cable.time().NowNs() - since) / 1e9;
}

}  // namespace

int main() {
  std::printf("%-10s %9s %10s %10s %6s %10s %10s %6s\n", "save", "bytes", "plain s", "checked s", "ratio", "write s",
              "restore s", "ratio");
  for (const char* save : {"sram32k", "sram128k", "flash64k", "eeprom8k", "flash128k", "cartflash"}) {
    sim::VirtualConsoleOptions options;
    options.cart = "rom";
    options.save = save;
    std::string error;
    std::unique_ptr<sim::VirtualCable> cable = sim::VirtualCable::Create(options, error);
    if (!cable) {
      std::fprintf(stderr, "save_bench: %s\n", error.c_str());
      return 1;
    }
    MemoryFileSystem fs;
    Quiet status;
    cable::DownloadSession session(*cable, *cable, fs, status,
                                   std::span<const std::uint8_t>(ConsoleLoader, ConsoleLoaderSize));
    const cable::DownloadReport report = session.StartLoader();
    if (!report.ok()) {
      std::fprintf(stderr, "save_bench: %s\n", report.message.c_str());
      return 1;
    }
    console::LoaderCalls calls(session.protocol());
    console::SaveMemory memory{report.cartridge->saveType.value_or(0), false};
    if (calls.MapperInfo(memory.mapperPresent) != cable::CableStatus::kOk) return 1;
    const std::uint32_t bytes = console::SaveBytes(memory);

    // The same pieces with no check: the link's and the chip's own time.
    std::vector<std::uint8_t> plain(bytes);
    std::uint64_t start = cable->time().NowNs();
    if (memory.type == 4 || memory.type == 5) {
      if (calls.EepromRead(plain) != cable::CableStatus::kOk) return 1;
    } else if (memory.type == 7) {
      if (calls.ReadMemory(0x0DF00000, plain) != cable::CableStatus::kOk) return 1;
    } else {
      for (std::uint32_t at = 0; at < bytes; at += 0x4000) {
        if (calls.SaveRead(at, std::span(plain).subspan(at, 0x4000)) != cable::CableStatus::kOk) return 1;
      }
    }
    const double plainSeconds = Seconds(*cable, start);

    std::vector<std::uint8_t> held;
    start = cable->time().NowNs();
    if (!console::ReadSave(calls, memory, held).ok()) return 1;
    const double checkedSeconds = Seconds(*cable, start);

    start = cable->time().NowNs();
    if (!console::WriteSave(calls, memory, held).ok()) return 1;
    const double writeSeconds = Seconds(*cable, start);
    // A restore: the copy kept, the write, the read back.
    const double restoreSeconds = checkedSeconds + writeSeconds + checkedSeconds;
    std::printf("%-10s %9u %10.3f %10.3f %6.2f %10.3f %10.3f %6.2f\n", save, bytes, plainSeconds, checkedSeconds,
                checkedSeconds / plainSeconds, writeSeconds, restoreSeconds, restoreSeconds / writeSeconds);
  }
  std::printf("goal: the check costs at most 1.25 times the plain read\n");
  return 0;
}
