// The host against a misbehaving cable: every reply word comes from the
// input, and so does whether each write succeeds. The download must end,
// within its limits, with a report that holds together.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/cable/quiet_status.h"
#include "core/cable/download_session.h"
#include "core/io/memory_file_system.h"
#include "core/io/memory_state_folder.h"
#include "fuzz_check.h"

namespace {
using namespace zorbly;
using namespace zorbly::cable;

class HostileCable : public CableChannels {
 public:
  HostileCable(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  CableStatus Open() override { return Next() == 0xFF ? CableStatus::kNotFound : CableStatus::kOk; }
  CableStatus WriteCommand(std::span<const std::uint8_t>, std::uint32_t) override { return Write(); }
  CableStatus WriteData(std::span<const std::uint8_t>, std::uint32_t) override { return Write(); }
  CableStatus ReadReply(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs) override {
    // Short-limit reads (draining the stream, checking a running loader)
    // time out when the input says so, not only when it runs out.
    if (timeoutMs <= SessionLimits{}.probeMs && (Next() & 1) != 0) return CableStatus::kTimedOut;
    if (position_ + bytes.size() > size_) return CableStatus::kTimedOut;
    std::memcpy(bytes.data(), data_ + position_, bytes.size());
    position_ += bytes.size();
    return CableStatus::kOk;
  }
  std::size_t transfers = 0;

 private:
  // One byte in 64 values makes a write fail.
  CableStatus Write() {
    ++transfers;
    const std::uint8_t byte = Next();
    if (byte < 0xFC) return CableStatus::kOk;
    return byte == 0xFC ? CableStatus::kTimedOut : byte == 0xFD ? CableStatus::kDisconnected : CableStatus::kFailed;
  }
  std::uint8_t Next() { return position_ < size_ ? data_[position_++] : 0; }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

class StepClock : public Clock {
 public:
  void Sleep(std::uint32_t milliseconds) override { now_ += milliseconds; }
  std::uint64_t NowMs() override { return ++now_; }

 private:
  std::uint64_t now_ = 0;
};

using SilentStatus = cable::QuietStatus;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryFileSystem fs;
  std::vector<std::uint8_t> image(0x400, 0x11);
  std::memcpy(image.data() + kHeaderTitleOffset, "KORVATINE   KORV", kHeaderTitleBytes);
  fs.SetFile("out.gba", image);
  const std::vector<std::uint8_t> loader(256, 0x5A);

  HostileCable cable(data, size);
  StepClock clock;
  SilentStatus status;
  SessionLimits limits;
  limits.consoleWaitMs = 200;
  limits.realignWords = 64;
  MemoryStateFolder journals;
  DownloadSession session(cable, clock, fs, status, loader, limits);
  session.SetStateFolder(&journals);
  const DownloadReport report = session.DownloadImage({"out.gba"});
  FUZZ_CHECK(report.ok() == report.message.empty());
  FUZZ_CHECK(report.bytesSent <= report.sendBytes);
  // Kept bytes in front of an image lie in its first erase block.
  FUZZ_CHECK(report.prefixBytes == 0 || (report.cartridge && report.prefixBytes < report.cartridge->blockSize));
  // A journal is left only by a write that failed.
  FUZZ_CHECK(report.ok() ? journals.files().empty() : journals.files().size() <= 1);
  FUZZ_CHECK(report.sendBytes == 0 || report.sendBytes >= report.prefixBytes + report.imageBytes + report.tailBytes);
  // Every transfer took input or time: a hostile cable can't keep it going.
  FUZZ_CHECK(cable.transfers <= size + 4096);
  return 0;
}
