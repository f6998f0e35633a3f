// Figures for the image builder and intake on the real disk; prints them,
// checks nothing.
//   1. build throughput for about 32 MB of ROMs, as a ratio to `cat` of the
//      same files into one file (goal: at least 0.9)
//   2. intake of 1,000 ROM files: CRC plus both database lookups (goal: at
//      least 2,000 files per second)
//   3. allocations while the build copies: none per block

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <unistd.h>
#include <string>
#include <vector>

#include "core/build/copy_file_padded.h"
#include "core/build/image_builder.h"
#include "core/build/padded_file_size.h"
#include "core/db/settings_database.h"
#include "core/db/title_database.h"
#include "core/io/std_file_system.h"
#include "core/romlist/rom_intake.h"
#include "core/romlist/rom_list.h"
#include "core/settings/ini_file_settings_store.h"

// Counts every allocation; the replacements pair malloc with free, which
// GCC's inlining analysis can't see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<std::size_t> gAllocations{0};

}  // namespace

void* operator new(std::size_t size) {
  ++gAllocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using zorbly::RomEntry;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void WriteFile(const fs::path& path, std::size_t size, std::uint32_t seed) {
  std::vector<char> bytes(size);
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& b : bytes) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<char>(state >> 24);
  }
  const char signature[4] = {'N', 'E', 'S', 0x1A};
  std::copy(signature, signature + std::min<std::size_t>(4, size), bytes.begin());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

struct BuildSetup {
  fs::path dir;
  std::vector<std::string> romNames;
};

zorbly::RomList TakeIn(zorbly::FileSystem& fs, const fs::path& romDir, const std::vector<std::string>& names,
                       const zorbly::SettingsDatabase& settings, const zorbly::TitleDatabase& titles) {
  zorbly::RomList list;
  auto directory = std::make_shared<const std::string>(romDir.string());
  for (const std::string& name : names) {
    auto entry = zorbly::AddRomFile(fs, settings, titles, directory, name);
    if (entry) list.Append(std::move(entry).value());
  }
  return list;
}

}  // namespace

int main() {
  const fs::path root = fs::temp_directory_path() / ("zorbly_build_bench_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "roms");
  zorbly::StdFileSystem disk;

  // ~32 MB: 64 ROMs of 512 KB + 16 bytes, and an emulator image.
  const int kRomCount = 64;
  const std::size_t kRomSize = 512 * 1024 + 16;
  std::vector<std::string> names;
  for (int i = 0; i < kRomCount; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "rom%03d.nes", i);
    names.push_back(name);
    WriteFile(root / "roms" / name, kRomSize, static_cast<std::uint32_t>(i + 1));
  }
  WriteFile(root / "Korvatine.GBA", 200 * 1024 + 2, 999);

  zorbly::SettingsDatabase settings;
  zorbly::TitleDatabase titles;
  zorbly::IniFileSettingsStore store(disk, (root / "zorbly.ini").string());
  store.WriteString("korvatine", (root / "Korvatine.GBA").string());
  zorbly::RomList list = TakeIn(disk, root / "roms", names, settings, titles);

  zorbly::BuildOptions options;
  options.outputPath = (root / "out.gba").string();
  options.storeOutputPath = false;
  options.rewriteSettingsFile = false;

  std::string catCommand = "cat '" + (root / "Korvatine.GBA").string() + "'";
  for (const std::string& name : names) catCommand += " '" + (root / "roms" / name).string() + "'";
  catCommand += " > '" + (root / "cat.out").string() + "'";

  // Interleaved, best of several, caches warm for both.
  double bestBuild = 1e9, bestCat = 1e9;
  std::size_t imageBytes = 0;
  for (int round = 0; round < 7; ++round) {
    Clock::time_point t0 = Clock::now();
    zorbly::BuildOutcome outcome = zorbly::BuildImage(list.entries(), options, store, disk, settings);
    Clock::time_point t1 = Clock::now();
    if (outcome.status != zorbly::BuildStatus::kDone) {
      std::fprintf(stderr, "build failed: %s\n", outcome.messages.empty() ? "?" : outcome.messages[0].text.c_str());
      return 1;
    }
    imageBytes = outcome.image.totalBytes;
    bestBuild = std::min(bestBuild, Seconds(t1 - t0));
    Clock::time_point c0 = Clock::now();
    if (std::system(catCommand.c_str()) != 0) return 1;
    Clock::time_point c1 = Clock::now();
    bestCat = std::min(bestCat, Seconds(c1 - c0));
  }
  const double mb = static_cast<double>(imageBytes) / (1024.0 * 1024.0);
  std::printf("build: %.1f MB in %.1f ms (%.0f MB/s); cat of the same files: %.1f ms (%.0f MB/s)\n", mb,
              bestBuild * 1e3, mb / bestBuild, bestCat * 1e3, mb / bestCat);
  std::printf("build throughput / cat throughput: %.2f (goal >= 0.9)\n", bestCat / bestBuild);

  // Allocations: one copy of a 512 KB ROM (32 blocks) through the builder's
  // block buffer, and whole builds of small and large ROMs.
  {
    std::vector<std::uint8_t> block(zorbly::kCopyBlockSize);
    auto source = disk.OpenRead((root / "roms" / names[0]).string());
    auto out = disk.CreateReplacing((root / "copy.bin").string());
    std::uint64_t length = *zorbly::PaddedFileSize(*source);
    std::size_t before = gAllocations.load();
    zorbly::CopyFilePadded(*out, *source, block, length);
    std::size_t during = gAllocations.load() - before;
    std::printf("allocations while copying %llu bytes (%llu blocks of %zu): %zu\n",
                static_cast<unsigned long long>(length),
                static_cast<unsigned long long>((length + zorbly::kCopyBlockSize - 1) / zorbly::kCopyBlockSize),
                zorbly::kCopyBlockSize, during);
  }
  {
    fs::create_directories(root / "small");
    for (const std::string& name : names) WriteFile(root / "small" / name, 4096 + 16, 7);
    zorbly::RomList small = TakeIn(disk, root / "small", names, settings, titles);
    std::size_t before = gAllocations.load();
    zorbly::BuildImage(small.entries(), options, store, disk, settings);
    std::size_t smallBuild = gAllocations.load() - before;
    before = gAllocations.load();
    zorbly::BuildImage(list.entries(), options, store, disk, settings);
    std::size_t largeBuild = gAllocations.load() - before;
    std::printf("allocations per build of %d ROMs: %zu with 4 KB ROMs (%d blocks), %zu with 512 KB ROMs (%d blocks)\n",
                kRomCount, smallBuild, kRomCount, largeBuild, kRomCount * 33);
  }

  // Intake: 1,000 files of common NES ROM sizes, databases of realistic size.
  {
    const std::size_t sizes[] = {24592, 40976, 131088, 262160};
    fs::create_directories(root / "intake");
    std::vector<std::string> intakeNames;
    std::uint64_t intakeBytes = 0;
    for (int i = 0; i < 1000; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "game_%04d_(U).nes", i);
      intakeNames.push_back(name);
      std::size_t size = sizes[i % 4];
      intakeBytes += size;
      WriteFile(root / "intake" / name, size, static_cast<std::uint32_t>(1000 + i));
    }
    zorbly::SettingsDatabase bigSettings;
    zorbly::TitleDatabase bigTitles;
    for (std::uint32_t i = 0; i < 10000; ++i) bigSettings.UpdateSettingsFromEntry(i * 429497u, "Some Title", 0, 0);
    {
      std::ofstream goodnes(root / "titles.dat", std::ios::binary);
      goodnes << "[GAMES]\r\n";
      for (std::uint32_t i = 0; i < 30000; ++i) {
        char line[128];
        std::snprintf(line, sizeof line, "+Game Number %u (U)\xAC" "a\xAC" "b\xAC" "c\xAC" "d\xAC%08X\xAC" "e\r\n", i,
                      i * 143165u + 7);
        goodnes << line;
      }
    }
    bigTitles.ReadGoodNesFile(disk, (root / "titles.dat").string());

    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
      Clock::time_point t0 = Clock::now();
      zorbly::RomList taken = TakeIn(disk, root / "intake", intakeNames, bigSettings, bigTitles);
      Clock::time_point t1 = Clock::now();
      if (taken.size() != 1000) return 1;
      best = std::min(best, Seconds(t1 - t0));
    }
    std::printf("intake: 1000 files (%.1f MB) in %.1f ms: %.0f files/s (goal >= 2000)\n",
                static_cast<double>(intakeBytes) / (1024.0 * 1024.0), best * 1e3, 1000.0 / best);
  }

  fs::remove_all(root);
  return 0;
}
