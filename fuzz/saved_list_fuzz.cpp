// Saved lists: any file restores without harm, adding only ROMs that are
// there, each under a path that would be written back as one line.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/io/memory_file_system.h"
#include "core/romlist/saved_list.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorbly;
  const std::string rom = std::string("NES\x1A", 4) + std::string(40, 'r');
  for (const char separator : {'/', '\\'}) {
    MemoryFileSystem fs(separator);
    const std::string dir = separator == '/' ? "/roms" : "C:\\roms";
    fs.SetFile(dir + separator + "a.nes", rom);
    fs.SetFile(dir + separator + "b.nes", "not a rom");
    fs.SetFile("saved.txt", std::string_view(reinterpret_cast<const char*>(data), size));
    SettingsDatabase settings;
    TitleDatabase titles;
    RomList list;
    const RestoreReport report = RestoreSavedList(fs, "saved.txt", settings, titles, list);
    FUZZ_CHECK(report.opened);
    FUZZ_CHECK(report.added == list.size());
    for (const RomEntry& entry : list.entries()) {
      const std::string line = SavedListLine(RomEntryPath(entry, separator));
      FUZZ_CHECK(line.find_first_of("\r\n") == line.size() - 2);
      FUZZ_CHECK(entry.size == 44 + 48);
    }
  }
  return 0;
}
