#include "core/build/write_entry.h"

#include "core/build/copy_file_padded.h"
#include "core/build/padded_file_size.h"
#include "core/romlist/saved_list.h"

namespace zorbly {

namespace {

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

EntryWriteResult WriteEntry(const RomEntry& entry, FileSystem& fs, OutputFile& out,
                            bool autonumber, bool flagSmall, int position, OutputFile* savedList,
                            std::span<std::uint8_t> block) {
  EntryWriteResult result;
  result.path = RomEntryPath(entry, fs.PathSeparator());
  if (result.path.size() > kMaxRomPathLength) {
    result.status = EntryWriteStatus::kSkippedPathTooLong;
    return result;
  }
  std::unique_ptr<InputFile> rom = fs.OpenRead(result.path);
  if (!rom) {
    result.status = EntryWriteStatus::kSkippedCantOpen;
    result.readError = fs.LastError();
    return result;
  }

  std::uint64_t romSize = entry.size >= static_cast<std::int32_t>(kEntryHeaderSize)
                              ? static_cast<std::uint64_t>(entry.size) - kEntryHeaderSize
                              : 0;
  if (std::optional<std::uint64_t> now = PaddedFileSize(*rom); now && *now <= 0x7FFFFFFFu - kEntryHeaderSize) {
    result.sizeChanged = *now != romSize;
    romSize = *now;
  }

  bool marked = flagSmall && IsSmallEntry(static_cast<std::int64_t>(romSize + kEntryHeaderSize));
  result.header.title = MakeOutputTitle(entry.title, position + 1, autonumber, marked);
  result.header.romSize = static_cast<std::uint32_t>(romSize);
  result.header.flags = static_cast<std::uint32_t>(entry.flags);
  result.header.followAddress = entry.followAddress;

  if (savedList && result.path.find_first_of("\r\n") == std::string::npos) {
    // A failed saved-list write only loses the list, never the build.
    savedList->Write(AsBytes(SavedListLine(result.path)));
  }

  std::array<std::uint8_t, kEntryHeaderSize> header = result.header.Serialize();
  if (!out.Write(header)) {
    result.status = EntryWriteStatus::kWriteError;
    return result;
  }
  switch (CopyFilePadded(out, *rom, block, romSize)) {
    case CopyResult::kCopied: result.status = EntryWriteStatus::kWritten; break;
    case CopyResult::kReadError:
      result.status = EntryWriteStatus::kReadError;
      result.readError = rom->Error();
      break;
    case CopyResult::kWriteError: result.status = EntryWriteStatus::kWriteError; break;
  }
  return result;
}

}  // namespace zorbly
