#include "core/db/title_database.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/common/scan_number.h"
#include "core/db/database_line.h"
#include "core/io/line_reader.h"

namespace zorbly {
namespace {

constexpr int kHeaderSearchLines = 15;
constexpr std::string_view kHeaderLine = "[GAMES]";

struct GameLine {
  std::string_view title;
  std::uint32_t crc;
};

// The first character is never part of a field. Field 1 is the title and
// field 6 the CRC; every separator is counted, so an empty field does not
// shift the CRC into the next field.
std::optional<GameLine> ParseGameLine(std::string_view line) {
  std::array<std::size_t, 6> separators{};
  std::size_t found = 0;
  std::size_t from = 1;
  while (found < separators.size()) {
    const std::size_t at = line.find(kFieldSeparator, from);
    if (at == std::string_view::npos) return std::nullopt;
    separators[found++] = at;
    from = at + 1;
  }
  const std::string_view field6 = line.substr(separators[4] + 1, separators[5] - separators[4] - 1);
  const std::optional<ScannedNumber> crc = ScanHex(field6);
  // No number, no key: the line is skipped rather than filed under a guess.
  if (!crc) return std::nullopt;
  return GameLine{line.substr(1, separators[0] - 1), crc->value};
}

}  // namespace

int TitleDatabase::ReadGoodNesFile(FileSystem& fs, const std::string& path) {
  const std::unique_ptr<InputFile> file = fs.OpenRead(path);
  if (!file) return 0;
  LineReader reader(*file, kDatabaseLineBuffer);

  bool headerFound = false;
  for (int line = 0; line < kHeaderSearchLines && !headerFound; ++line) {
    const std::optional<std::string_view> piece = reader.Next();
    if (!piece) break;
    headerFound = TextBeforeNul(*piece) == kHeaderLine;
  }
  if (!headerFound) return 0;
  // Game lines run to about a hundred bytes; sizing the table once saves
  // the rehashes of a large file.
  if (const std::optional<std::uint64_t> size = file->Size()) {
    const std::uint64_t expected = std::min<std::uint64_t>(*size / 100, 1u << 20);
    titles_.reserve(titles_.size() + static_cast<std::size_t>(expected));
  }

  while (const std::optional<std::string_view> piece = reader.Next()) {
    if (const std::optional<GameLine> game = ParseGameLine(TextBeforeNul(*piece))) {
      titles_.insert_or_assign(game->crc, std::string(game->title));
    }
  }
  return 1;
}

const std::string* TitleDatabase::FindTitle(std::uint32_t crc) const {
  const auto found = titles_.find(crc);
  return found == titles_.end() ? nullptr : &found->second;
}

}  // namespace zorbly
