#include "core/io/line_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/io/memory_file_system.h"

namespace zorbly {
namespace {

// Hands out at most `step` bytes a read, so line ends straddle the reads.
class TricklingFile : public InputFile {
 public:
  TricklingFile(std::string bytes, std::size_t step) : bytes_(std::move(bytes)), step_(step) {}
  std::optional<std::size_t> Read(std::span<std::uint8_t> buffer) override {
    const std::size_t count = std::min({buffer.size(), step_, bytes_.size() - position_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), count, buffer.begin());
    position_ += count;
    return count;
  }
  bool SeekTo(std::uint64_t) override { return false; }
  std::optional<std::uint64_t> Size() override { return bytes_.size(); }

 private:
  std::string bytes_;
  std::size_t step_;
  std::size_t position_ = 0;
};

std::vector<std::string> ReadAll(InputFile& file, std::size_t bufferSize) {
  LineReader reader(file, bufferSize);
  std::vector<std::string> pieces;
  while (const auto piece = reader.Next()) pieces.emplace_back(*piece);
  return pieces;
}

// What fgets on a text-mode stream gives: CR LF becomes LF, then pieces of
// at most bufferSize - 1 characters ending after an LF.
std::vector<std::string> ReferencePieces(const std::string& bytes, std::size_t bufferSize) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text.push_back(bytes[i]);
  }
  std::vector<std::string> pieces;
  std::size_t at = 0;
  while (at < text.size()) {
    std::string piece;
    while (at < text.size() && piece.size() < bufferSize - 1) {
      piece.push_back(text[at++]);
      if (piece.back() == '\n') break;
    }
    if (piece.back() == '\n') piece.pop_back();
    pieces.push_back(piece);
  }
  return pieces;
}

struct PieceCase {
  const char* name;
  std::string input;
  std::size_t bufferSize;
  std::vector<std::string> pieces;
};

TEST(LineReaderTest, SplitsLikeTextModeFgets) {
  using namespace std::string_literals;
  const std::vector<PieceCase> cases = {
      {"lf lines", "a\nb\n", 512, {"a", "b"}},
      {"crlf lines, last without end", "a\r\nb", 512, {"a", "b"}},
      {"empty file", "", 512, {}},
      {"blank lines", "\n\r\n", 512, {"", ""}},
      {"lone cr is text", "a\rb\n", 512, {"a\rb"}},
      {"cr at end of file", "a\r", 512, {"a\r"}},
      {"cr before crlf", "a\r\r\n", 512, {"a\r"}},
      {"nul bytes kept", "a\0b\nc"s, 512, {"a\0b"s, "c"}},
      {"long line in pieces", "abcdefg\nh", 4, {"abc", "def", "g", "h"}},
      // A line exactly filling a piece leaves its line end for an empty piece.
      {"line fills piece", "abc\nd", 4, {"abc", "", "d"}},
      {"crlf counts as one", "abc\r\nd", 4, {"abc", "", "d"}},
      {"crlf fits", "ab\r\nd", 4, {"ab", "d"}},
      {"buffer of 1 taken as 2", "ab\n", 1, {"a", "b", ""}},
  };
  for (const PieceCase& c : cases) {
    for (const std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
      TricklingFile file(c.input, step);
      EXPECT_EQ(ReadAll(file, c.bufferSize), c.pieces) << c.name << ", reads of " << step;
    }
  }
}

TEST(LineReaderTest, MatchesFgetsOnRandomBytes) {
  std::mt19937 random(1234);
  // Bias towards the bytes that matter so line ends and CR runs are common.
  const char alphabet[] = {'\r', '\n', '\0', 'a', 'b', '\xAC', '\xFF'};
  for (int round = 0; round < 300; ++round) {
    std::string bytes(random() % 200, '\0');
    for (char& c : bytes) c = alphabet[random() % sizeof alphabet];
    const std::size_t bufferSize = 2 + random() % 8;
    const std::size_t step = 1 + random() % 5;
    TricklingFile file(bytes, step);
    ASSERT_EQ(ReadAll(file, bufferSize), ReferencePieces(bytes, bufferSize))
        << "round " << round << ", buffer " << bufferSize;
  }
}

TEST(LineReaderTest, HugeLineArrivesInBoundedPieces) {
  std::string line(100000, 'x');
  line[70000] = '\0';
  MemoryFileSystem fs;
  fs.SetFile("big", line + "\r\nend");
  const auto file = fs.OpenRead("big");
  const std::vector<std::string> pieces = ReadAll(*file, kDatabaseLineBuffer);
  ASSERT_EQ(pieces.size(), 100000u / 511 + 2);
  std::string joined;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    EXPECT_LE(pieces[i].size(), 511u);
    joined += pieces[i];
  }
  EXPECT_EQ(joined, line);
  EXPECT_EQ(pieces.back(), "end");
}

TEST(LineReaderTest, ReadErrorEndsTheReadingAndIsReported) {
  MemoryFileSystem fs;
  fs.SetFile("f", "one\ntwo\nthree\n");
  fs.FailReadsAfter("f", 6);
  const auto file = fs.OpenRead("f");
  LineReader reader(*file, 512);
  EXPECT_EQ(reader.Next(), "one");
  // The piece the error interrupted is lost, as with fgets.
  EXPECT_EQ(reader.Next(), std::nullopt);
  EXPECT_TRUE(reader.failed());
}

}  // namespace
}  // namespace zorbly
