// zorbly.ini: any file reads without harm, and a write changes the one key
// it names: every other key reads as before, the written one as written.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/io/memory_file_system.h"
#include "core/settings/ini_file_settings_store.h"
#include "core/settings/setting_keys.h"
#include "fuzz_check.h"

namespace {
using namespace zorbly;

constexpr SettingKey kKeys[] = {setting::kFlag190k,  setting::kSaveList,    setting::kAutonumber, setting::kOutputFile,
                                setting::kSplashFile, setting::kUseSplash,  setting::kUseDownload, setting::kGoodNes,
                                setting::kFamicart,   setting::kLastDir,    setting::kKorvatine};
constexpr std::size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const SettingKey& written = kKeys[data[0] % kKeyCount];
  MemoryFileSystem fs;
  fs.SetFile("zorbly.ini", std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

  std::string before[kKeyCount];
  {
    IniFileSettingsStore store(fs, "zorbly.ini");
    for (std::size_t i = 0; i < kKeyCount; ++i) {
      before[i] = store.GetString(kKeys[i].name, "<default>", 1 << 20);
      store.GetInt(kKeys[i].name, -1);
    }
    if (!store.WriteString(written.name, "C:\\some path\\x.gba")) return 0;
    FUZZ_CHECK(store.GetString(written.name, "", 1 << 20) == "C:\\some path\\x.gba");
  }
  IniFileSettingsStore reread(fs, "zorbly.ini");
  for (std::size_t i = 0; i < kKeyCount; ++i) {
    const std::string now = reread.GetString(kKeys[i].name, "<default>", 1 << 20);
    if (&kKeys[i] == &written) {
      FUZZ_CHECK(now == "C:\\some path\\x.gba");
    } else {
      FUZZ_CHECK(now == before[i]);
    }
  }
  return 0;
}
