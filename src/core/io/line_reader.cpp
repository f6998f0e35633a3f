#include "core/io/line_reader.h"

#include <algorithm>

namespace zorbly {
namespace {
constexpr std::size_t kReadBlock = 64 * 1024;
}

LineReader::LineReader(InputFile& file, std::size_t bufferSize)
    : file_(file), limit_(std::max<std::size_t>(bufferSize, 2) - 1), buffer_(kReadBlock) {}

bool LineReader::Refill() {
  if (ended_) return false;
  position_ = 0;
  length_ = 0;
  const std::optional<std::size_t> count = file_.Read(buffer_);
  if (!count) failed_ = true;
  if (!count || *count == 0) {
    ended_ = true;
    return false;
  }
  length_ = *count;
  return true;
}

std::optional<std::string_view> LineReader::Next() {
  piece_.clear();
  bool consumed = false;
  while (piece_.size() < limit_) {
    if (position_ == length_ && !Refill()) break;
    consumed = true;
    const std::uint8_t* start = buffer_.data() + position_;
    const std::size_t available = std::min(length_ - position_, limit_ - piece_.size());
    std::size_t count = 0;
    while (count < available && start[count] != '\n' && start[count] != '\r') ++count;
    piece_.append(reinterpret_cast<const char*>(start), count);
    position_ += count;
    if (count == available) continue;

    const std::uint8_t stop = buffer_[position_++];
    if (stop == '\n') return std::string_view(piece_);
    // A CR: the line end if an LF follows, else an ordinary character. There
    // is room for it, since the scan stopped short of the limit.
    if (position_ == length_ && !Refill()) {
      piece_.push_back('\r');
      break;
    }
    if (buffer_[position_] == '\n') {
      ++position_;
      return std::string_view(piece_);
    }
    piece_.push_back('\r');
  }
  // As with fgets, a read error loses the piece it interrupted.
  if (!consumed || failed_) return std::nullopt;
  return std::string_view(piece_);
}

}  // namespace zorbly
