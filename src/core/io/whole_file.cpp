#include "core/io/whole_file.h"

namespace zorbly {

std::optional<WholeFile> ReadWholeFile(FileSystem& fs, const std::string& path, std::uint64_t limit,
                                       FileError& why) {
  std::unique_ptr<InputFile> file = fs.OpenRead(path);
  if (!file) {
    why = fs.LastError();
    return std::nullopt;
  }
  const std::optional<std::uint64_t> size = file->Size();
  if (!size) {
    why = file->Error();
    return std::nullopt;
  }
  WholeFile whole;
  whole.size = *size;
  if (*size > limit) {
    whole.overLimit = true;
    return whole;
  }
  whole.bytes.resize(static_cast<std::size_t>(*size));
  std::size_t done = 0;
  while (done < whole.bytes.size()) {
    const std::optional<std::size_t> n = file->Read(std::span(whole.bytes).subspan(done));
    if (!n) {
      why = file->Error();
      return std::nullopt;
    }
    if (*n == 0) break;  // shrank while we read: what is there
    done += *n;
  }
  whole.bytes.resize(done);
  whole.size = done;
  return whole;
}

FileError WriteWholeFile(FileSystem& fs, const std::string& path, std::span<const std::uint8_t> bytes) {
  std::unique_ptr<OutputFile> out = fs.CreateReplacing(path);
  if (!out) return fs.LastError() == FileError::kNone ? FileError::kUnknown : fs.LastError();
  if (!out->Write(bytes) || !out->Commit())
    return out->Error() == FileError::kNone ? FileError::kUnknown : out->Error();
  return FileError::kNone;
}

}  // namespace zorbly
