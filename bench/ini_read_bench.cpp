// Reading zorbly.ini as start-up and a build do (every key once), from a
// large file of blank lines on disk: time and figures per megabyte.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/io/std_file_system.h"
#include "core/settings/ini_file_settings_store.h"
#include "core/settings/setting_keys.h"

int main() {
  using namespace zorbly;
  namespace stdfs = std::filesystem;
  const stdfs::path path = stdfs::temp_directory_path() / "zorbly-ini-bench.ini";
  const std::size_t megabytes = 20;
  {
    std::ofstream out(path, std::ios::binary);
    const std::string blanks(1 << 20, '\n');
    for (std::size_t i = 0; i < megabytes; ++i) out << blanks;
    out << "[config]\r\nkorvatine=K.GBA\r\n";
  }
  const SettingKey keys[] = {setting::kFlag190k,   setting::kSaveList, setting::kAutonumber,
                             setting::kOutputFile, setting::kSplashFile, setting::kUseSplash,
                             setting::kUseDownload, setting::kGoodNes,   setting::kFamicart,
                             setting::kLastDir,     setting::kKorvatine};
  StdFileSystem fs;
  const auto start = std::chrono::steady_clock::now();
  IniFileSettingsStore store(fs, path.string());
  std::size_t found = 0;
  for (const SettingKey& key : keys) found += store.GetString(key.name, key.defaultValue, key.readSize + 1).size();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  stdfs::remove(path);
  std::printf("ini_read_bench: %zu MB of blank lines, %zu keys read: %.3f s (%.1f MB/s)%s\n", megabytes,
              std::size(keys), seconds, megabytes / seconds, found ? "" : " [korvatine not found]");
  std::printf("goal: linear in the file's size, one read per run\n");
  return 0;
}
