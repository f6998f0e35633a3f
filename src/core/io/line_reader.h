#pragma once
// Reads a text file line by line the way fgets does with a buffer of
// `bufferSize` bytes on a text-mode stream: a piece holds at most
// bufferSize - 1 characters, so a longer line arrives as several pieces,
// each standing for a line of its own. CR LF and LF both end a line, and a
// CR LF counts as one character; a lone CR is an ordinary character. A
// last line without a line end is still a line. Pieces come without their
// line end and may hold any bytes, NUL included.
//
// Consequence of the fgets rule worth knowing: a line of exactly
// bufferSize - 1 characters fills a piece without its line end, and the line
// end then comes back as an empty piece.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/io/file_system.h"

namespace zorbly {

// Line buffers of the file formats.
inline constexpr std::size_t kDatabaseLineBuffer = 512;
inline constexpr std::size_t kSavedListLineBuffer = 16384;

class LineReader {
 public:
  // bufferSize below 2 is taken as 2 (fgets can't make progress with less).
  LineReader(InputFile& file, std::size_t bufferSize);

  // The next piece, valid until the next call; nullopt at the end of the
  // file or after a read error.
  std::optional<std::string_view> Next();
  // True once a read of the file failed (the reader then ends).
  bool failed() const { return failed_; }

 private:
  bool Refill();

  InputFile& file_;
  std::size_t limit_;  // characters a piece holds at most
  std::vector<std::uint8_t> buffer_;
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  bool ended_ = false;
  bool failed_ = false;
  std::string piece_;
};

}  // namespace zorbly
