// ROM intake: any file and any name are taken in or refused without harm;
// what is taken in has the size and title the image format allows.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/io/memory_file_system.h"
#include "core/romlist/rom_intake.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorbly;
  if (size == 0) return 0;
  // First byte: length of the file name that follows; the rest is the file.
  const std::size_t nameLength = std::min<std::size_t>(data[0], size - 1);
  const std::string name(reinterpret_cast<const char*>(data) + 1, nameLength);
  const std::string_view contents(reinterpret_cast<const char*>(data) + 1 + nameLength, size - 1 - nameLength);
  MemoryFileSystem fs;
  auto directory = std::make_shared<const std::string>("/roms");
  fs.SetFile("/roms/" + name, contents);
  SettingsDatabase settings;
  TitleDatabase titles;
  Result<RomEntry, IntakeRefusal> entry = AddRomFile(fs, settings, titles, directory, name);
  if (!entry) {
    FUZZ_CHECK(!IntakeRefusalText(entry.error()).empty());
    return 0;
  }
  FUZZ_CHECK(contents.size() >= 4 && contents.substr(0, 4) == std::string_view("NES\x1A", 4));
  FUZZ_CHECK(static_cast<std::uint64_t>(entry->size) == ((contents.size() + 3) & ~std::size_t{3}) + 48);
  FUZZ_CHECK(entry->title.size() <= 31);
  FUZZ_CHECK(name.find_first_of("\r\n") == std::string::npos);
  return 0;
}
