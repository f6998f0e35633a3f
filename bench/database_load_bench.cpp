// Loads a generated 30,000-line GoodNES-format title database and a
// 10,000-record settings list from disk and prints the time and memory each
// load takes, against the goals of 50 ms and 10 MB per load.
//
// Memory is measured two ways:
//  - heap: this program replaces operator new/delete and counts the live
//    bytes the program asked for; "peak" is the highest count during the
//    load minus the count before it (allocator overhead not included);
//  - RSS (Linux only): the peak resident set (VmHWM) during the load minus
//    the resident set before it. The peak is reset through
//    /proc/self/clear_refs before each load; where that is not possible the
//    figure is shown as unavailable.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "core/db/settings_database.h"
#include "core/db/title_database.h"
#include "core/io/std_file_system.h"

namespace {

std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

void* CountedAlloc(std::size_t size) {
  // A 16-byte prefix keeps the size and the alignment of max_align_t.
  auto* block = static_cast<unsigned char*>(std::malloc(size + 16));
  if (!block) return nullptr;
  *reinterpret_cast<std::size_t*>(block) = size;
  const std::size_t live = liveBytes += size;
  std::size_t peak = peakBytes.load();
  while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
  }
  return block + 16;
}

void CountedFree(void* pointer) {
  if (!pointer) return;
  auto* block = static_cast<unsigned char*>(pointer) - 16;
  liveBytes -= *reinterpret_cast<std::size_t*>(block);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = CountedAlloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedFree(p); }

namespace {

namespace fs = std::filesystem;
using zorbly::DatabaseFileKind;
using zorbly::SettingsDatabase;
using zorbly::StdFileSystem;
using zorbly::TitleDatabase;

constexpr int kGoodNesLines = 30000;
constexpr int kFamicartRecords = 10000;
constexpr double kTimeGoalMs = 50.0;
constexpr double kMemoryGoalMb = 10.0;
constexpr int kRuns = 5;

// /proc/self/status field in kB, or -1.
long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}

bool ResetPeakRss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return clear.good();
}

std::string Title(std::mt19937& random, int index) {
  static const char* const kWords[] = {"Super", "Mega", "Quest", "Legend", "Castle", "Dragon",
                                       "Racer", "Ninja", "Star", "Tennis", "Island", "Warrior"};
  std::string title;
  const int words = 2 + static_cast<int>(random() % 4);
  for (int w = 0; w < words; ++w) {
    if (w) title += ' ';
    title += kWords[random() % 12];
  }
  title += " " + std::to_string(index) + " (U) [!]";
  return title;
}

std::string Hex8(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

void WriteGoodNesFile(const fs::path& path) {
  std::mt19937 random(2024);
  std::string text = "GoodNES audit list\r\nVersion 3.23b\r\n[GAMES]\r\n";
  for (int i = 0; i < kGoodNesLines; ++i) {
    const std::uint32_t crc = static_cast<std::uint32_t>(random());
    text += "!" + Title(random, i) + "\xAC" + Hex8(static_cast<std::uint32_t>(random())) +
            "\xAC" "131088" "\xAC" + Hex8(static_cast<std::uint32_t>(random())) + "\xAC" +
            "nes" "\xAC" + Hex8(crc) + "\xAC" "Mapper " + std::to_string(random() % 80) +
            "\xAC" "U\r\n";
  }
  std::ofstream(path, std::ios::binary) << text;
}

void WriteFamicartFile(const fs::path& path) {
  std::mt19937 random(4048);
  static const char* const kColours[] = {"", "Red", "Yellow", "Green"};
  std::string text = "Checksum\xAC" "NES rom title\xAC" "Color code\xAC" "Details\xAC" "Options\r\n";
  for (int i = 0; i < kFamicartRecords; ++i) {
    std::string title = Title(random, i).substr(0, 31);
    text += Hex8(static_cast<std::uint32_t>(random())) + "\xAC" + title + "\xAC" +
            kColours[random() % 4] + "\xAC" + (random() % 3 ? "" : "works fine") + "\xAC" + "|" +
            std::to_string(random() % 64) + "|" + std::to_string(random() % 4096) + "\r\n";
  }
  std::ofstream(path, std::ios::binary) << text;
}

struct Measure {
  double bestMs = 1e300;
  double firstMs = 0;
  double bestCpuMs = 1e300;
  double firstCpuMs = 0;
  std::size_t heapPeakBytes = 0;
  std::size_t heapKeptBytes = 0;
  long rssPeakKb = -1;
};

// Runs `load` kRuns times; each run builds its own database, which `drop`
// frees outside the timing.
Measure Run(const std::function<std::size_t()>& load, const std::function<void()>& drop) {
  Measure measure;
  for (int run = 0; run < kRuns; ++run) {
    const bool rssReset = ResetPeakRss();
    const long rssBefore = StatusKb("VmRSS");
    const std::size_t heapBefore = liveBytes.load();
    peakBytes.store(heapBefore);
    std::size_t kept = 0;
    const std::clock_t cpuStart = std::clock();
    const auto start = std::chrono::steady_clock::now();
    kept = load();
    const auto stop = std::chrono::steady_clock::now();
    const std::clock_t cpuStop = std::clock();
    const double ms = std::chrono::duration<double, std::milli>(stop - start).count();
    const double cpuMs = 1000.0 * static_cast<double>(cpuStop - cpuStart) / CLOCKS_PER_SEC;
    measure.bestCpuMs = std::min(measure.bestCpuMs, cpuMs);
    if (run == 0) {
      measure.firstMs = ms;
      measure.firstCpuMs = cpuMs;
      measure.heapPeakBytes = peakBytes.load() - heapBefore;
      measure.heapKeptBytes = kept;
      const long hwm = StatusKb("VmHWM");
      if (rssReset && rssBefore >= 0 && hwm >= 0) measure.rssPeakKb = hwm - rssBefore;
    }
    measure.bestMs = std::min(measure.bestMs, ms);
    drop();
  }
  return measure;
}

void Report(const char* name, const Measure& m) {
  const double heapMb = static_cast<double>(m.heapPeakBytes) / (1024.0 * 1024.0);
  std::printf("%-22s wall: first %6.2f ms, best %6.2f ms; CPU: first %6.2f ms, best %6.2f ms"
              "  (goal < %.0f ms: %s)\n",
              name, m.firstMs, m.bestMs, m.firstCpuMs, m.bestCpuMs, kTimeGoalMs,
              m.firstMs < kTimeGoalMs ? "met" : "MISSED");
  std::printf("%-22s heap peak %6.2f MB, kept %6.2f MB", "", heapMb,
              static_cast<double>(m.heapKeptBytes) / (1024.0 * 1024.0));
  if (m.rssPeakKb >= 0) {
    std::printf(", RSS peak +%.2f MB", static_cast<double>(m.rssPeakKb) / 1024.0);
  } else {
    std::printf(", RSS peak unavailable");
  }
  std::printf("  (goal < %.0f MB: %s)\n", kMemoryGoalMb, heapMb < kMemoryGoalMb ? "met" : "MISSED");
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() /
                       ("zorbly-db-bench-" + std::to_string(std::random_device()()));
  fs::create_directories(dir);
  const fs::path goodNes = dir / "goodnes.dat";
  const fs::path famicart = dir / "goodFamicart.lst";
  WriteGoodNesFile(goodNes);
  WriteFamicartFile(famicart);
  std::printf("GoodNES file: %d game lines, %ju bytes; settings list: %d records, %ju bytes\n",
              kGoodNesLines, static_cast<std::uintmax_t>(fs::file_size(goodNes)), kFamicartRecords,
              static_cast<std::uintmax_t>(fs::file_size(famicart)));

  StdFileSystem disk;
  int failures = 0;
  std::unique_ptr<TitleDatabase> titleDb;
  std::unique_ptr<SettingsDatabase> settingsDb;
  TitleDatabase unused;
  const Measure titles = Run(
      [&] {
        const std::size_t before = liveBytes.load();
        titleDb = std::make_unique<TitleDatabase>();
        if (titleDb->ReadGoodNesFile(disk, goodNes.string()) != 1 ||
            titleDb->size() < kGoodNesLines - 10) {
          ++failures;
        }
        return liveBytes.load() - before;
      },
      [&] { titleDb.reset(); });
  const Measure settings = Run(
      [&] {
        const std::size_t before = liveBytes.load();
        settingsDb = std::make_unique<SettingsDatabase>();
        if (zorbly::ReadDatabaseFile(disk, famicart.string(), *settingsDb, unused) !=
                DatabaseFileKind::kFamicart ||
            settingsDb->size() < kFamicartRecords - 10) {
          ++failures;
        }
        return liveBytes.load() - before;
      },
      [&] { settingsDb.reset(); });
  // Wall times on a busy machine say little; the load average tells.
  std::string loadAverage;
  std::getline(std::ifstream("/proc/loadavg"), loadAverage);
  if (!loadAverage.empty()) std::printf("load average: %s\n", loadAverage.c_str());
  Report("title database load", titles);
  Report("settings list load", settings);

  std::error_code ignored;
  fs::remove_all(dir, ignored);
  if (failures) std::printf("a load did not read what was generated\n");
  return failures ? 1 : 0;
}
