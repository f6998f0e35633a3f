#include "core/build/padded_file_size.h"

namespace zorbly {

std::optional<std::uint64_t> PaddedFileSize(InputFile& file) {
  std::optional<std::uint64_t> size = file.Size();
  if (!size) return std::nullopt;
  return PadToFour(*size);
}

}  // namespace zorbly
