// Title databases: any file reads without harm; a refused file adds nothing.

#include <cstdint>
#include <string_view>

#include "core/db/title_database.h"
#include "core/io/memory_file_system.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorbly;
  MemoryFileSystem fs;
  fs.SetFile("titles.dat", std::string_view(reinterpret_cast<const char*>(data), size));
  TitleDatabase titles;
  const int result = titles.ReadGoodNesFile(fs, "titles.dat");
  FUZZ_CHECK(result == 0 || result == 1);
  if (result == 0) FUZZ_CHECK(titles.size() == 0);
  titles.FindTitle(0);
  return 0;
}
