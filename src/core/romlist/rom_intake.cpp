#include "core/romlist/rom_intake.h"

#include <array>
#include <cstdint>
#include <limits>

#include "core/build/padded_file_size.h"
#include "core/common/crc32.h"
#include "core/romlist/title_cleanup.h"

namespace zorbly {

namespace {

// Fills as much of `buffer` as the file has; short reads before the end are
// retried. Null on a read error.
std::optional<std::size_t> ReadFully(InputFile& file, std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    std::optional<std::size_t> got = file.Read(buffer.subspan(done));
    if (!got) return std::nullopt;
    if (*got == 0) break;
    done += *got;
  }
  return done;
}

}  // namespace

std::string_view IntakeRefusalText(IntakeRefusal refusal) {
  switch (refusal) {
    case IntakeRefusal::kCantOpen: return "can't open the file";
    case IntakeRefusal::kNotInes: return "not an iNES ROM";
    case IntakeRefusal::kPathTooLong: return "path longer than 511 characters";
    case IntakeRefusal::kReadError: return "reading the file failed";
    case IntakeRefusal::kLineBreak: return "the path holds a line break";
    case IntakeRefusal::kTooLarge: return "file too large";
  }
  return "refused";
}

Result<RomEntry, IntakeRefusal> AddRomFile(FileSystem& fs, const SettingsDatabase& settings,
                                           const TitleDatabase& titles,
                                           std::shared_ptr<const std::string> directory,
                                           std::string_view fileName) {
  static const std::string kNoDirectory;
  const std::string& dir = directory ? *directory : kNoDirectory;
  // A longer path would have been cut into the name of some other file.
  if (dir.size() + 1 + fileName.size() > kMaxRomPathLength) return Fail(IntakeRefusal::kPathTooLong);
  // Such a path would split its saved-list line into paths of other files.
  constexpr std::string_view kLineBreaks = "\r\n";
  if (dir.find_first_of(kLineBreaks) != std::string::npos ||
      fileName.find_first_of(kLineBreaks) != std::string_view::npos) {
    return Fail(IntakeRefusal::kLineBreak);
  }
  std::unique_ptr<InputFile> file = fs.OpenRead(JoinRomPath(dir, fileName, fs.PathSeparator()));
  if (!file) return Fail(IntakeRefusal::kCantOpen);

  std::array<std::uint8_t, kIntakeBlockSize> block;
  std::optional<std::size_t> got = ReadFully(*file, std::span(block).first(4));
  if (!got) return Fail(IntakeRefusal::kReadError);
  std::uint32_t signature = block[0] | block[1] << 8 | block[2] << 16 | std::uint32_t{block[3]} << 24;
  if (*got < 4 || signature != kInesSignature) return Fail(IntakeRefusal::kNotInes);

  std::optional<std::uint64_t> length = file->Size();
  if (!length) return Fail(IntakeRefusal::kReadError);
  std::uint64_t entrySize = PadToFour(*length) + kRomEntryHeaderSize;
  if (entrySize > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    return Fail(IntakeRefusal::kTooLarge);

  std::uint32_t crc = Crc32Start();
  if (*length > kInesHeaderSize) {
    if (!file->SeekTo(kInesHeaderSize)) return Fail(IntakeRefusal::kReadError);
    for (;;) {
      std::optional<std::size_t> n = file->Read(block);
      if (!n) return Fail(IntakeRefusal::kReadError);
      if (*n == 0) break;
      crc = Crc32Update(crc, std::span(block).first(*n));
    }
  }
  file.reset();

  RomEntry entry;
  entry.directory = std::move(directory);
  entry.fileName = std::string(fileName);
  entry.size = static_cast<std::int32_t>(entrySize);
  entry.crc = Crc32Finish(crc);

  if (const SettingsRecord* record = settings.FindSettings(entry.crc)) {
    // A record's title is the user's own: taken as is (only held to the field).
    entry.title = FitTitle(record->title);
    entry.flags = record->flags;
    entry.followAddress = record->followAddress;
  } else if (const std::string* title = titles.FindTitle(entry.crc)) {
    entry.title = CleanUpTitle(*title);
  } else {
    entry.title = CleanUpTitle(entry.fileName);
  }
  return entry;
}

}  // namespace zorbly
