#include "core/romlist/saved_list.h"

#include <memory>

#include "core/io/line_reader.h"
#include "core/io/text_output.h"

namespace zorbly {

std::string SavedListLine(const std::string& romPath) {
  std::string line = romPath;
  line.append(kTextLineEnd);
  return line;
}

RestoreReport RestoreSavedList(FileSystem& fs, const std::string& path,
                               const SettingsDatabase& settings, const TitleDatabase& titles,
                               RomList& list) {
  RestoreReport report;
  std::unique_ptr<InputFile> file = fs.OpenRead(path);
  if (!file) return report;
  report.opened = true;

  const std::size_t pieceLimit = kSavedListLineBuffer - 1;
  const char separator = fs.PathSeparator();
  LineReader reader(*file, kSavedListLineBuffer);
  bool inLongLine = false;
  while (std::optional<std::string_view> piece = reader.Next()) {
    // A full piece means the line goes on; its pieces are parts of one path
    // and are never taken as paths of their own.
    if (piece->size() >= pieceLimit) {
      if (!inLongLine) ++report.overlongLines;
      inLongLine = true;
      continue;
    }
    if (inLongLine) {
      inLongLine = false;
      continue;
    }

    std::size_t split = piece->rfind(separator);
    if (split == std::string_view::npos) {
      ++report.ignoredLines;
      continue;
    }
    auto directory = std::make_shared<const std::string>(piece->substr(0, split));
    std::string_view fileName = piece->substr(split + 1);
    Result<RomEntry, IntakeRefusal> entry = AddRomFile(fs, settings, titles, directory, fileName);
    if (entry) {
      list.Append(std::move(entry).value());
      ++report.added;
    } else {
      report.refused.push_back({std::string(*piece), entry.error()});
    }
  }
  return report;
}

}  // namespace zorbly
