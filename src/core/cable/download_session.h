#pragma once
// Sends a built image to the console: connects to the cable, uploads the
// loader unless one is running, asks what cartridge is in the slot, and
// streams the file into work RAM or a flash cartridge. Every wait is bounded
// and every failure comes back as a report; nothing here ends the process.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/cable/cable_channels.h"
#include "core/cable/cable_protocol.h"
#include "core/cable/clock.h"
#include "core/cable/download_status.h"
#include "core/io/file_system.h"

namespace zorbly::cable {

inline constexpr const char* kDownloadCaption = "Zorbly for Quellcord";
inline constexpr const char* kCableMissingText = "Could not find Quellcord USB !!";
inline constexpr const char* kTruncatedText = "Output size is too big, so truncated !!";

inline constexpr std::uint32_t kCartridgeSpace = 0x08000000;
inline constexpr std::uint32_t kRamCapacity = 0x40000;
inline constexpr std::uint32_t kChunkBytes = 0x8000;
inline constexpr std::uint32_t kHeaderTitleOffset = 0xA0;
inline constexpr std::uint32_t kHeaderTitleBytes = 16;
inline constexpr std::uint32_t kSlotSearchRange = 0x02000000;
inline constexpr std::uint32_t kSlotSearchStepAndLength = 0x80000010;  // 32 KB steps, 16-byte pattern
inline constexpr char kLoaderCartridgeTitle[] = "GBA_Loader32GL32";
// The largest realignment prefix: a 256 KB erase block less one 32 KB step.
inline constexpr std::uint32_t kMaxPrefixBytes = 0x40000 - kChunkBytes;
inline constexpr std::size_t kTransferBufferBytes = kMaxPrefixBytes + kChunkBytes;

enum class DownloadResult {
  kDone,
  kCableNotFound,      // no cable, or it could not be opened
  kConsoleNotReady,    // the console never reported ready for the boot transfer
  kCableNotAnswering,  // a transfer failed or timed out
  kFileUnreadable,     // the image could not be opened or sized: nothing was sent
  kFileReadFailed,     // reading the image failed part way
  kCancelled,
  kLoaderUnusable,     // the loader image given to the session cannot be uploaded
  kFlashCheckFailed,   // a flash extension found the cartridge wrong, or could not keep its save
};

// What the loader (or, for a running loader, the cable) reported.
struct CartridgeFacts {
  std::uint32_t cartKind = 0;
  std::uint32_t capacity = 0;  // as reported; RAM targets take kRamCapacity
  std::uint32_t blockSize = 0;
  std::optional<std::uint32_t> saveType;  // known only right after an upload
};

struct DownloadReport {
  DownloadResult result = DownloadResult::kDone;
  std::string message;  // the text shown for a failure; empty after success
  CableStatus linkStatus = CableStatus::kOk;
  bool loaderUploaded = false;
  std::optional<CartridgeFacts> cartridge;
  bool toFlash = false;
  bool earlierCopyFound = false;
  std::uint32_t writeAddress = kCartridgeSpace;  // where the first byte sent lands on a cartridge
  std::uint32_t prefixBytes = 0;                 // read back from the cartridge and sent in front
  std::uint64_t fileBytes = 0;
  std::uint32_t sendBytes = 0;  // announced to the loader, prefix included
  std::uint32_t bytesSent = 0;
  bool truncated = false;
  bool streamStarted = false;  // the target may now hold a partial image

  bool ok() const { return result == DownloadResult::kDone; }
};

struct SessionLimits {
  std::uint32_t consoleWaitMs = 60000;
  // Stray words dropped while realigning the reply stream: an interrupted
  // bulk read leaves at most 65,535 behind.
  std::uint32_t realignWords = 70000;
};

// Steps added to a flash download by the console tools (checking the
// cartridge after the write, writing only what changed, keeping a save that
// lives in the cartridge's flash). Called with the loader running and the
// cartridge facts known; a false return ends the download with `message`.
class FlashDownloadExtension {
 public:
  virtual ~FlashDownloadExtension() = default;
  // Before the cartridge is touched.
  virtual bool BeforeWrite(CableProtocol& protocol, const DownloadReport& report, std::string& message) = 0;
  // True: the session sends no stream; AfterWrite writes the image itself.
  virtual bool WritesImage() const = 0;
  // After the stream (or in its place), before FlashEnd.
  virtual bool AfterWrite(CableProtocol& protocol, const DownloadReport& report, std::string& message) = 0;
};

class DownloadSession {
 public:
  DownloadSession(CableChannels& channels, Clock& clock, FileSystem& fs, DownloadStatus& status,
                  std::span<const std::uint8_t> loaderImage, SessionLimits limits = {},
                  CableTimeouts timeouts = {});

  // Opens the cable, realigns its reply stream and waits for the console,
  // unless a loader is already running.
  DownloadResult Connect();
  DownloadReport DownloadImage(const std::string& outputPath);

  // Connects and makes sure a loader is running (uploading it when none is),
  // for tools that talk to the loader without sending an image. The report
  // carries the cartridge facts; nothing ends the loader.
  DownloadReport StartLoader();
  CableProtocol& protocol() { return protocol_; }
  // Not owned; null for a plain download.
  void SetFlashExtension(FlashDownloadExtension* extension) { extension_ = extension; }

 private:
  DownloadResult LinkFailure(CableStatus status);
  bool Failed(CableStatus status) {
    if (status == CableStatus::kOk) return false;
    LinkFailure(status);
    return true;
  }
  bool Upload(DownloadReport& report);
  bool ReadCartridgeVariables(DownloadReport& report);
  CableStatus FindEarlierCopy(DownloadReport& report, std::uint32_t capacity, std::uint32_t& chunkBytes);
  std::optional<std::uint32_t> ReadChunk(InputFile& file, std::uint32_t want);
  CableStatus SendChunk(std::uint32_t bytes, std::uint32_t prefixBytes);
  DownloadReport Finish(DownloadReport report, DownloadResult result, const std::string& path = {});

  CableChannels& channels_;
  Clock& clock_;
  FileSystem& fs_;
  DownloadStatus& status_;
  std::vector<std::uint8_t> loader_;  // a copy: callers may pass a temporary
  SessionLimits limits_;
  CableProtocol protocol_;
  std::unique_ptr<std::uint8_t[]> buffer_;  // the one transfer buffer, kTransferBufferBytes
  bool cableOpen_ = false;
  CableStatus lastLinkStatus_ = CableStatus::kOk;
  FlashDownloadExtension* extension_ = nullptr;
  std::string extensionMessage_;
};

}  // namespace zorbly::cable
