// A cartridge dump against what the link itself can carry, on the simulated
// clock of the virtual cable (link words at the 2 MHz shift clock, the
// loader's instructions): 4 MB of a kind 3 cartridge read with the 32 KB
// CRC check of every block, against the same bytes read back plainly and
// against the link's own rate of 4 bytes per 16 us word. Goal: the dump runs
// at link speed, within 10% of the plain read-back.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/cable/download_session.h"
#include "core/cable/download_status.h"
#include "core/console/cartridge_dump.h"
#include "core/console/download_status_tools.h"
#include "core/console/loader_calls.h"
#include "core/io/memory_file_system.h"
#include "loader/host/console_loader.h"
#include "sim/cable/started_loader.h"
#include "sim/cable/virtual_cable.h"

namespace {

using namespace zorbly;

constexpr std::uint32_t kBytes = 4 * 1024 * 1024;
constexpr double kMiB = 1024.0 * 1024.0;
// One 32-bit link word every 16 us.
constexpr double kLinkBytesPerSecond = 4.0 / 16e-6;

}  // namespace

int main() {
  sim::VirtualConsoleOptions options;
  options.cart = "3";
  std::string error;
  std::unique_ptr<sim::VirtualCable> cable = sim::VirtualCable::Create(options, error);
  if (!cable) {
    std::fprintf(stderr, "dump_bench: %s\n", error.c_str());
    return 1;
  }
  std::uint32_t x = 1;
  for (std::uint32_t at = 0; at < kBytes; at += 2) {
    x = x * 1664525u + 1013904223u;
    cable->slot().flash->Poke(at, static_cast<std::uint16_t>(x >> 16));
  }
  MemoryFileSystem fs;
  sim::QuietStatus status;
  cable::DownloadSession session(*cable, *cable, fs, status,
                                 std::span<const std::uint8_t>(ConsoleLoader, ConsoleLoaderSize));
  cable::DownloadReport report = session.StartLoader();
  if (!report.ok()) {
    std::fprintf(stderr, "dump_bench: %s\n", report.message.c_str());
    return 1;
  }
  console::LoaderCalls calls(session.protocol());
  const console::CartInfoAnswer cart{report.cartridge->cartKind, report.cartridge->capacity,
                                     report.cartridge->blockSize};

  // Plain read-back, in the same 128 KB pieces, no check.
  std::vector<std::uint8_t> piece(0x20000);
  std::uint64_t start = cable->time().NowNs();
  for (std::uint32_t at = 0; at < kBytes; at += 0x20000) {
    if (calls.ReadMemory(0x08000000 + at, piece) != cable::CableStatus::kOk) {
      std::fprintf(stderr, "dump_bench: read-back failed\n");
      return 1;
    }
  }
  const double plainSeconds = static_cast<double>(cable->time().NowNs() - start) / 1e9;

  // The same bytes by ReadChecked: 256 KB a call, each 32 KB block's sums
  // after it, summed by the loader while the words shift.
  std::vector<std::uint8_t> checked(0x40000);
  std::vector<std::uint32_t> bad;
  start = cable->time().NowNs();
  for (std::uint32_t at = 0; at < kBytes; at += 0x40000) {
    if (calls.ReadChecked(0x08000000 + at, checked, 0x8000, bad) != cable::CableStatus::kOk || !bad.empty()) {
      std::fprintf(stderr, "dump_bench: checked read failed\n");
      return 1;
    }
  }
  const double checkedSeconds = static_cast<double>(cable->time().NowNs() - start) / 1e9;

  start = cable->time().NowNs();
  console::DownloadStatusTools tools(status);
  console::DumpOutcome outcome = console::DumpCartridge(calls, fs, cart, {"dump.bin", std::nullopt, kBytes, false}, tools);
  const double dumpSeconds = static_cast<double>(cable->time().NowNs() - start) / 1e9;
  if (!outcome.report.ok()) {
    std::fprintf(stderr, "dump_bench: %s\n", outcome.report.text.c_str());
    return 1;
  }

  const double link = kLinkBytesPerSecond / kMiB;
  const double plain = kBytes / kMiB / plainSeconds;
  const double dump = kBytes / kMiB / dumpSeconds;
  std::printf("4 MB from a kind 3 cartridge, simulated time\n");
  std::printf("  link's own rate      %.3f MB/s\n", link);
  std::printf("  plain read-back      %.3f MB/s  (%.2f s, %.0f%% of the link)\n", plain, plainSeconds, 100 * plain / link);
  const double checkedRate = kBytes / kMiB / checkedSeconds;
  std::printf("  dump, 32 KB checked  %.3f MB/s  (%.2f s, %.0f%% of the link, %.0f%% of the read-back)\n", dump,
              dumpSeconds, 100 * dump / link, 100 * dump / plain);
  std::printf("  ReadChecked, 32 KB   %.3f MB/s  (%.2f s, %.3f of the link)\n", checkedRate, checkedSeconds,
              checkedRate / link);
  std::printf("goal: the dump within 10%% of the plain read-back: %s\n", dump >= 0.9 * plain ? "met" : "NOT MET");
  std::printf("goal: a checked read at 0.95 of the link or more: %.3f, %s\n", checkedRate / link,
              checkedRate >= 0.95 * link ? "met" : "NOT MET");
  return 0;
}
