// Host CPU time of a download through the cable channels, per MB of image,
// as a share of the time the real link needs for the same words (2 MHz shift
// clock, 32 bits a word: 16 us per word). The peer answers in process and
// does no work of its own, so the figure is the host side: the session, the
// protocol, the file reads and, in the traced run, the trace.

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cable/cable_packet.h"
#include "core/cable/quiet_status.h"
#include "core/cable/download_session.h"
#include "core/cable/tracing_channels.h"
#include "core/common/crc32.h"
#include "core/io/memory_file_system.h"
#include "core/io/std_file_system.h"
#include "remote_protocol.h"

using namespace zorbly;
using namespace zorbly::cable;

namespace {

constexpr double kLinkUsPerWord = 16.0;

// The least a cable could do: keep the variables, answer with one word per
// variable packet, count the words that would cross the console link.
class NullPeer : public CableChannels, public Clock {
 public:
  std::uint32_t variables[7] = {};
  std::uint64_t linkWords = 0;

  CableStatus Open() override { return CableStatus::kOk; }
  CableStatus WriteCommand(std::span<const std::uint8_t> bytes, std::uint32_t) override {
    if (bytes[0] == kCommandVariable) {
      std::uint8_t id = bytes[1] & 0x7F;
      if (bytes[1] & kVariableWriteFlag) {
        variables[id] = GetLittleEndian32(&bytes[2]);
        answer_ = 0;
      } else {
        answer_ = variables[id];
      }
      pending_ = true;
    } else if (bytes[0] == kCommandCall) {
      linkWords += 4;
      // The check of a running loader (FindSlot with an empty pattern)
      // answers its start address.
      const std::uint32_t call = GetLittleEndian32(&bytes[2]);
      callAnswer_ = call == protocol::kFindSlot ? GetLittleEndian32(&bytes[6]) : 0;
      // Memory reads as zeros; its check is the CRC of that many zeros.
      if (call == protocol::kBlockCrc) {
        const std::uint32_t length = std::min(GetLittleEndian32(&bytes[10]), GetLittleEndian32(&bytes[14]));
        callAnswer_ = Crc32(std::vector<std::uint8_t>(length, 0));
      }
    } else if (bytes[0] == kCommandBulkRead) {
      answer_ = callAnswer_;
      pending_ = true;
    }
    return CableStatus::kOk;
  }
  CableStatus WriteData(std::span<const std::uint8_t> bytes, std::uint32_t) override {
    linkWords += bytes.size() / 4;
    return CableStatus::kOk;
  }
  CableStatus ReadReply(std::span<std::uint8_t> bytes, std::uint32_t) override {
    // An empty reply stream: the read times out.
    if (!pending_) return CableStatus::kTimedOut;
    pending_ = false;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) PutLittleEndian32(bytes.data() + i, answer_);
    return CableStatus::kOk;
  }
  void Sleep(std::uint32_t) override {}
  std::uint64_t NowMs() override { return 0; }

 private:
  std::uint32_t answer_ = 0;
  std::uint32_t callAnswer_ = 0;
  bool pending_ = false;
};

using cable::QuietStatus;

struct Figures {
  double cpuMs;
  std::uint64_t linkWords;
  std::uint64_t bytes;
};

// Downloads `path` `runs` times to a flash cartridge whose loader is running.
Figures Run(FileSystem& fs, const std::string& path, int runs, const std::string& tracePath) {
  NullPeer peer;
  QuietStatus status;
  StdFileSystem disk;
  std::vector<std::uint8_t> loader(28640, 0xEE);
  Figures figures{0, 0, 0};
  std::clock_t start = std::clock();
  for (int run = 0; run < runs; ++run) {
    peer.variables[1] = protocol::kSessionMarker;
    peer.variables[4] = protocol::kCartSharp;
    peer.variables[5] = 32u << 20;
    peer.variables[6] = 0x20000;
    DownloadReport report;
    if (tracePath.empty()) {
      DownloadSession session(peer, peer, fs, status, loader);
      report = session.DownloadImage({path});
    } else {
      auto trace = disk.CreateReplacing(tracePath);
      TracingChannels traced(peer, peer, *trace);
      DownloadSession session(traced, traced, fs, status, loader);
      report = session.DownloadImage({path});
      trace->Commit();
    }
    if (!report.ok()) {
      std::fprintf(stderr, "download failed: %s\n", report.message.c_str());
      std::exit(1);
    }
    figures.bytes += report.bytesSent;
  }
  figures.cpuMs = 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  figures.linkWords = peer.linkWords;
  return figures;
}

void Print(const char* what, const Figures& f) {
  double megabytes = static_cast<double>(f.bytes) / (1 << 20);
  double linkMs = static_cast<double>(f.linkWords) * kLinkUsPerWord / 1000.0;
  std::printf("%-34s %7.1f MB  host CPU %8.2f ms/MB  link %7.0f ms/MB  share %.3f%%  (goal < 1%%)\n", what,
              megabytes, f.cpuMs / megabytes, linkMs / megabytes, 100.0 * f.cpuMs / linkMs);
}

}  // namespace

int main() {
  constexpr std::size_t kImageBytes = 4u << 20;
  constexpr int kRuns = 16;
  std::vector<std::uint8_t> image(kImageBytes);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);

  MemoryFileSystem memory;
  memory.SetFile("/image.gba", image);

  std::filesystem::path dir = std::filesystem::temp_directory_path() / "zorbly_download_bench";
  std::filesystem::create_directories(dir);
  std::string diskImage = (dir / "image.gba").string();
  std::string tracePath = (dir / "trace.txt").string();
  StdFileSystem disk;
  {
    auto out = disk.CreateReplacing(diskImage);
    if (!out || !out->Write(image) || !out->Commit()) {
      std::fprintf(stderr, "can't write %s\n", diskImage.c_str());
      return 1;
    }
  }

  std::printf("download of a %zu MB image to a flash cartridge, %d runs each\n", kImageBytes >> 20, kRuns);
  Run(memory, "/image.gba", 2, "");  // warm up
  Print("image in memory", Run(memory, "/image.gba", kRuns, ""));
  Print("image on disk", Run(disk, diskImage, kRuns, ""));
  Print("image on disk, traced to disk", Run(disk, diskImage, kRuns, tracePath));
  std::filesystem::remove_all(dir);
  return 0;
}
