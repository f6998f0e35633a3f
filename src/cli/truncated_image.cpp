#include "cli/truncated_image.h"

#include <cstdio>

#include "core/build/image_entries.h"
#include "core/cable/byte_count.h"
#include "core/io/whole_file.h"

namespace zorbly::cli {

std::string DescribeTruncation(FileSystem& fs, const std::string& imagePath, const cable::DownloadReport& report) {
  const std::uint64_t sent = report.imageBytes;
  std::string text = "sent only the first " + std::to_string(sent) + " of the image's " +
                     cable::ByteCount(report.fileBytes) + " (--truncate)";
  FileError why = FileError::kNone;
  const std::optional<WholeFile> image = ReadWholeFile(fs, imagePath, report.fileBytes, why);
  if (!image || image->size != report.fileBytes) return text + "; which entries were cut can't be told: the image can't be read again";
  std::string cut;
  for (const ImageEntry& entry : FindImageEntries(image->bytes)) {
    if (entry.end() <= sent) continue;
    cut += cut.empty() ? "; entries cut: " : ", ";
    cut += std::to_string(entry.position) + " \"" + entry.title + "\"";
    if (entry.offset < sent) cut += " (its last " + cable::ByteCount(entry.end() - sent) + ")";
  }
  return text + (cut.empty() ? "; which entries were cut can't be told: the image holds no entry headers" : cut);
}

void PrintTruncation(FileSystem& fs, const std::string& imagePath, const cable::DownloadReport& report) {
  std::fflush(stdout);
  std::fprintf(stderr, "zorbly: warning: %s\n", DescribeTruncation(fs, imagePath, report).c_str());
}

}  // namespace zorbly::cli
