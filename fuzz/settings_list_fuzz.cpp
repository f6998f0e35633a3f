// Settings lists: any file reads without harm; what was read, written and
// read again gives the same records, from lines the reader takes whole.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/db/settings_database.h"
#include "core/io/memory_file_system.h"
#include "fuzz_check.h"

namespace {
using namespace zorbly;

// A CR inside a field is written as a blank.
std::string Written(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\r') c = ' ';
  }
  return out;
}

bool SameAsWritten(const SettingsRecord& read, const SettingsRecord& reread) {
  return Written(read.title) == reread.title && read.colorCode == reread.colorCode &&
         read.details.has_value() == reread.details.has_value() &&
         (!read.details || Written(*read.details) == *reread.details) && read.flags == reread.flags &&
         read.followAddress == reread.followAddress;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryFileSystem fs;
  fs.SetFile("list", std::string_view(reinterpret_cast<const char*>(data), size));
  SettingsDatabase first;
  TitleDatabase titles;
  if (ReadDatabaseFile(fs, "list", first, titles) != DatabaseFileKind::kFamicart) return 0;

  FUZZ_CHECK(WriteSettingsFile(fs, "list", first) == SettingsFileWrite::kWritten);
  const std::string text = *fs.FileText("list");
  for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    FUZZ_CHECK(end - at <= 510);

  SettingsDatabase second;
  FUZZ_CHECK(ReadDatabaseFile(fs, "list", second, titles) == DatabaseFileKind::kFamicart);
  FUZZ_CHECK(second.size() == first.size());
  for (const auto& [crc, record] : first.records()) {
    const SettingsRecord* again = second.FindSettings(crc);
    FUZZ_CHECK(again != nullptr);
    FUZZ_CHECK(SameAsWritten(record, *again));
  }
  return 0;
}
