// What a long transfer shows on the command line, on a clock of the test's:
// the bar fits the terminal, plain lines come every few seconds, and the
// time left counts all the work still to do.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/terminal_status.h"

namespace {

using zorbly::cli::TerminalStatus;

class StepClock : public zorbly::cable::Clock {
 public:
  void Sleep(std::uint32_t ms) override { now += ms; }
  std::uint64_t NowMs() override { return now; }
  std::uint64_t now = 1000;
};

// What was written to the stream, read back.
std::string Contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

// The pieces of a terminal's output between carriage returns and line ends.
std::vector<std::string> Drawn(const std::string& text) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

void SetColumns(const char* columns) {
#ifdef _WIN32
  _putenv_s("COLUMNS", columns);
#else
  setenv("COLUMNS", columns, 1);
#endif
}

// 1 MB in 32 KB chunks, one second of the clock each.
std::string Stream(bool terminal, bool simulated, std::uint64_t workAfter = 0, int chunks = 32) {
  std::FILE* file = std::tmpfile();
  StepClock clock;
  {
    TerminalStatus status(file, terminal, clock, simulated);
    status.StreamBacklog(workAfter);
    status.ShowProgress();
    const std::uint64_t total = static_cast<std::uint64_t>(chunks) * 0x8000;
    for (int i = 1; i <= chunks; ++i) {
      clock.now += 1000;
      const std::uint64_t sent = static_cast<std::uint64_t>(i) * 0x8000;
      status.SetProgressPosition(static_cast<int>(sent * 100 / total), "");
      status.StreamProgress(sent, total);
    }
    status.RemoveProgress();
  }
  std::string text = Contents(file);
  std::fclose(file);
  return text;
}

TEST(TerminalStatusTest, BarFitsTheTerminalWidth) {
  for (const char* columns : {"40", "80", "200"}) {
    SetColumns(columns);
    const std::vector<std::string> pieces = Drawn(Stream(true, false));
    ASSERT_EQ(pieces.size(), 32u) << columns;
    const std::size_t width = static_cast<std::size_t>(std::atoi(columns));
    for (const std::string& piece : pieces) {
      // Never the full width (some terminals wrap there), and no wasted room.
      EXPECT_EQ(piece.size(), width - 1) << columns << ": '" << piece << "'";
    }
    EXPECT_NE(pieces.back().find("100%"), std::string::npos) << pieces.back();
    EXPECT_EQ(pieces.back().rfind("[###", 0), 0u) << pieces.back();
  }
  // Too narrow for a bar: the numbers alone, still within the width.
  SetColumns("30");
  for (const std::string& piece : Drawn(Stream(true, false))) {
    EXPECT_LE(piece.size(), 29u) << piece;
    EXPECT_EQ(piece.find('['), std::string::npos) << piece;
  }
}

TEST(TerminalStatusTest, WithoutATerminalALineEveryFewSecondsAndOneAtTheEnd) {
  const std::string text = Stream(false, false);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  std::vector<std::string> lines = Drawn(text);
  // 32 seconds of stream: the first piece, then a line each 5 seconds, and
  // the last.
  ASSERT_EQ(lines.size(), 1 + 31u / (TerminalStatus::kLineIntervalMs / 1000) + 1) << text;
  EXPECT_EQ(lines[0], "sent 32768 of 1048576 bytes (3%), 32.0 KB/s, 0:31 left");
  EXPECT_EQ(lines[1], "sent 196608 of 1048576 bytes (18%), 32.0 KB/s, 0:26 left");
  EXPECT_EQ(lines.back(), "sent 1048576 of 1048576 bytes (100%), 32.0 KB/s, finishing");
}

TEST(TerminalStatusTest, TimeLeftCountsTheWorkAfterTheStream) {
  SetColumns("100");
  // Half as much again after the stream: at the last chunk 16 s remain, and
  // the bar is not full.
  const std::vector<std::string> pieces = Drawn(Stream(true, false, 0x80000));
  ASSERT_FALSE(pieces.empty());
  EXPECT_NE(pieces.back().find(" 99%"), std::string::npos) << pieces.back();
  EXPECT_NE(pieces.back().find("0:16 left"), std::string::npos) << pieces.back();
  EXPECT_NE(pieces.back().find('-'), std::string::npos) << pieces.back();
  // Without it the last update says the stream is done.
  EXPECT_NE(Drawn(Stream(true, false)).back().find("finishing"), std::string::npos);
}

// The link runs ahead of a slow chip until the console's ring is full; from
// then on the chip sets the pace, and the ring's worth is still to write when
// the last byte is sent. The time left goes by the pace of now.
TEST(TerminalStatusTest, TimeLeftGoesByThePaceOfNowAndCountsWhatTheConsoleHolds) {
  SetColumns("100");
  std::FILE* file = std::tmpfile();
  StepClock clock;
  {
    TerminalStatus status(file, true, clock);
    status.ShowProgress();
    constexpr std::uint64_t kChunk = 0x8000;
    constexpr std::uint64_t kTotal = 32 * kChunk;
    for (std::uint64_t i = 1; i <= 32; ++i) {
      clock.now += i <= 8 ? 250 : 1000;  // 128 KB/s into the ring, then 32 KB/s
      const std::uint64_t backlog = i <= 8 ? 0 : 8 * kChunk;
      status.StreamBacklog(backlog);
      status.SetProgressPosition(static_cast<int>((i * kChunk - backlog) * 100 / kTotal), "");
      status.StreamProgress(i * kChunk, kTotal);
    }
  }
  const std::vector<std::string> pieces = Drawn(Contents(file));
  std::fclose(file);
  ASSERT_FALSE(pieces.empty());
  EXPECT_NE(pieces.back().find(" 75%  32.0 KB/s  0:08 left"), std::string::npos) << pieces.back();
}

TEST(TerminalStatusTest, SimulatedTimeIsSaidSoAndRatesAreWrittenOneWay) {
  EXPECT_NE(Stream(false, true).find("32.0 KB/s simulated, "), std::string::npos);
  EXPECT_EQ(Stream(false, false).find("simulated"), std::string::npos);
  EXPECT_EQ(zorbly::cli::TimingText(0x100000, 4000, true), "4.00 s of simulated link time (256.0 KB/s)");
  EXPECT_EQ(zorbly::cli::TimingText(500, 1000, false), "1.00 s (500 bytes/s)");
}

}  // namespace
