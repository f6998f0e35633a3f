#include "core/cable/tracing_channels.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "core/cable/download_session.h"
#include "core/cable/fake_cable.h"
#include "core/common/crc32.h"
#include "core/io/memory_file_system.h"
#include "core/io/memory_state_folder.h"
#include "recording_status.h"
#include "remote_protocol.h"

namespace zorbly::cable {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::Contains;
using ::testing::ElementsAre;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    EXPECT_FALSE(line.empty() || line.back() != '\r') << "CR LF line ends";
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string Crc(std::span<const std::uint8_t> bytes) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(Crc32(bytes)));
  return text;
}

TEST(TracingChannelsTest, DownloadIsTracedTransferByTransfer) {
  // A kind 3 cartridge holding the loader and an earlier copy that is not
  // on an erase-block boundary: the trace shows every kind of line.
  Bytes cart(0x100000, 0xFF);
  std::memcpy(cart.data() + 0xA0, kLoaderCartridgeTitle, 16);
  for (std::size_t i = 0x60000; i < 0x68000; ++i) cart[i] = static_cast<std::uint8_t>(i * 5);
  Bytes image(40000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i);
  std::memcpy(image.data() + 160, "TRACE TEST  ZTRC", 16);
  std::memcpy(cart.data() + 0x68000 + 160, "TRACE TEST  ZTRC", 16);

  FakeCable cable;
  cable.console = {.saveType = 0, .cartKind = 3, .capacity = 0x100000, .blockSize = 0x20000, .cartridge = cart};
  MemoryFileSystem fs;
  fs.SetFile("/image.gba", image);
  RecordingStatus status;
  Bytes loader(40, 0x11);
  {
    auto trace = fs.CreateReplacing("/trace.txt");
    TracingChannels traced(cable, cable, *trace);
    DownloadSession session(traced, traced, fs, status, loader);
    MemoryStateFolder journals;
    session.SetStateFolder(&journals);
    ASSERT_TRUE(session.DownloadImage({"/image.gba"}).ok());
    EXPECT_TRUE(traced.ok());
    ASSERT_TRUE(trace->Commit());
  }
  std::vector<std::string> lines = Lines(*fs.FileText("/trace.txt"));
  ASSERT_GE(lines.size(), 12u);
  EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 12),
              ElementsAre("R 4 ! timed out",                           // nothing stray
                          "C 03 82 E1 A9 C4 53", "R 00 00 00 00",        //
                          "C 03 02", "R E1 A9 C4 53",                    //
                          "C 03 82 00 00 00 00", "R 00 00 00 00",        //
                          "C 03 01", "R 00 00 00 00",                    //
                          "C 03 00", "R 03 00 00 00", "S 100"));
  std::uint8_t length[4] = {40, 0, 0, 0};
  EXPECT_THAT(lines, Contains("C 02 01 00 0A 00 00 00 00"));
  EXPECT_THAT(lines, Contains("S 50"));
  EXPECT_THAT(lines, Contains("D 1 " + Crc(length)));
  EXPECT_THAT(lines, Contains("D 10 " + Crc(loader)));
  EXPECT_THAT(lines, Contains("R 03 00 00 00 00 00 10 00 00 00 02 00"));  // CartInfo
  EXPECT_THAT(lines, Contains("R 32768 " + Crc(std::span(cart).subspan(0x60000, 0x8000))));
  // The kept bytes in front, then the first 32 KB of the image.
  EXPECT_THAT(lines, Contains("D 8192 " + Crc(std::span(cart).subspan(0x60000, 0x8000))));
  EXPECT_THAT(lines, Contains("D 8192 " + Crc(std::span(image).first(0x8000))));
  // What lies behind the image in its last erase block is read back.
  EXPECT_THAT(lines, Contains("R 58304 " + Crc(std::span(cart).subspan(0x71C40, 0xE3C0))));
  EXPECT_EQ(lines.back(), "R 00 00 00 00");
}

TEST(TracingChannelsTest, FailedTransfersSayHowTheyFailed) {
  FakeCable cable;
  MemoryFileSystem fs;
  auto trace = fs.CreateReplacing("/trace.txt");
  TracingChannels traced(cable, cable, *trace);
  std::uint8_t packet[2] = {0x03, 0x01};
  std::uint8_t word[4] = {1, 2, 3, 4};
  cable.FailTransfer(0, CableStatus::kTimedOut);
  EXPECT_EQ(traced.WriteCommand(packet, 100), CableStatus::kTimedOut);
  EXPECT_EQ(traced.ReadReply(word, 100), CableStatus::kTimedOut);  // nothing queued
  cable.FailTransfer(2, CableStatus::kDisconnected);
  EXPECT_EQ(traced.WriteData(std::span(word), 100), CableStatus::kDisconnected);
  ASSERT_TRUE(trace->Commit());
  EXPECT_THAT(Lines(*fs.FileText("/trace.txt")),
              ElementsAre("C 03 01 ! timed out", "R 4 ! timed out", "D 1 " + Crc(word) + " ! disconnected"));
}

}  // namespace
}  // namespace zorbly::cable
