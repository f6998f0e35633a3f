#pragma once
// Sends a built image to the console: connects to the cable, uploads the
// loader unless one is running, asks what cartridge is in the slot, and
// streams the file into work RAM or a flash cartridge. Every wait is bounded
// and every failure comes back as a report; nothing here ends the process.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/cable/cable_channels.h"
#include "core/cable/cable_protocol.h"
#include "core/cable/clock.h"
#include "core/cable/download_status.h"
#include "core/console/flash_check.h"
#include "core/console/recovery_journal.h"
#include "core/io/file_system.h"
#include "core/io/state_folder.h"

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
// Holds the loader image for the upload.
inline constexpr std::size_t kTransferBufferBytes = 0x40000;
// A console program starts with a header of this many bytes.
inline constexpr std::uint32_t kMinImageBytes = 192;

// What to do with an image larger than the room on the target.
enum class OversizeImage {
  kTruncate,  // say so, then send the part that fits
  kRefuse,    // name the entries that do not fit and send nothing
};

// What a download asks before it writes over something the user made.
enum class DownloadQuestion {
  kFinishInterruptedWrite,  // a write of this same image to this cartridge was interrupted: finish it
  kFinishOtherWriteFirst,   // a write of another image was interrupted: finish that first
  kOverwriteNextImage,      // the image is longer than its earlier copy and would reach the images behind it
  kReplaceCartridge,        // the cartridge holds the loader (and images) but no copy of this image
};
// True lets the download go on; the text says what would happen.
using AskQuestion = std::function<bool(DownloadQuestion question, const std::string& text)>;

// Everything a front end chooses about a download; the rest is decided
// here, the same for every front end.
struct DownloadRequest {
  std::string imagePath;
  bool verify = false;       // flash: check every erase block after the write, rewrite bad ones once
  bool changedOnly = false;  // flash: write only the erase blocks that differ, then check them
  OversizeImage oversize = OversizeImage::kTruncate;
  // Unset: an interrupted write of the same image is finished (that only
  // restores), every other question is answered No.
  AskQuestion ask = nullptr;
  // The image's path as a recovery journal keeps it, for a later run from
  // another folder; empty: imagePath.
  std::string imageFullPath = {};
};

enum class DownloadResult {
  kDone,
  kCableNotFound,      // no cable, or it could not be opened
  kConsoleNotReady,    // the console never reported ready for the boot transfer
  kCableNotAnswering,  // a transfer failed or timed out
  kFileUnreadable,     // the image could not be opened or sized: nothing was sent
  kFileReadFailed,     // reading the image failed part way
  kCancelled,
  kLoaderUnusable,     // the loader image given to the session cannot be uploaded
  kFlashCheckFailed,   // the check found the cartridge wrong, or its save could not be kept
  kImageUnusable,      // not a regular file, or too short to be a console program: nothing was sent
  kImageTooLarge,      // refused: the image does not fit the target; nothing was written
  kAnswerRejected,     // an answer from the console failed its check: nothing was written
  kRefused,            // a question was answered No: nothing was written
  kJournalUnwritable,  // the recovery journal could not be kept: nothing was written
  kNothingToRecover,   // RecoverCartridge found no recovery journal for the cartridge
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
  std::uint32_t tailBytes = 0;                   // read back from behind the image and sent after it
  std::uint64_t fileBytes = 0;
  std::uint32_t imageBytes = 0;  // of the image file in the stream
  std::uint32_t sendBytes = 0;   // announced to the loader, prefix and tail included
  std::uint32_t bytesSent = 0;
  // Bytes the flash received: the stream, or with changedOnly the rewritten
  // blocks only (0 when nothing differed).
  std::uint64_t bytesWritten = 0;
  std::optional<console::FlashCheckReport> flashCheck;  // with verify or changedOnly on flash
  std::vector<std::string> notes;  // lines for the user: a save kept, what the check found, options that did not apply
  bool truncated = false;
  bool streamStarted = false;  // the target may now hold a partial image
  std::uint32_t imageAddress = kCartridgeSpace;  // where the image's first byte lands on a cartridge
  // The recovery journal of this write (empty: none was needed); it stays in
  // place after a failure, for the next download of the image or `cart recover`.
  std::string journalPath;
  bool finishedInterruptedWrite = false;  // a journal's write was finished

  bool ok() const { return result == DownloadResult::kDone; }
};

struct SessionLimits {
  std::uint32_t consoleWaitMs = 60000;
  // Stray words dropped while realigning the reply stream: an interrupted
  // bulk read leaves at most 65,535 behind.
  std::uint32_t realignWords = 70000;
  // A reply read that waits this long without a word means the stream is
  // empty.
  std::uint32_t quietMs = 50;
  // Time a running loader gets to answer before it is taken for stuck.
  std::uint32_t probeMs = 500;
};

class DownloadSession {
 public:
  DownloadSession(CableChannels& channels, Clock& clock, FileSystem& fs, DownloadStatus& status,
                  std::span<const std::uint8_t> loaderImage, SessionLimits limits = {},
                  CableTimeouts timeouts = {});

  // Opens the cable, realigns its reply stream and waits for the console,
  // unless a loader is already running.
  DownloadResult Connect();
  DownloadReport DownloadImage(const DownloadRequest& request);

  // Connects and makes sure a loader is running (uploading it when none is),
  // for tools that talk to the loader without sending an image. The report
  // carries the cartridge facts, checked; nothing ends the loader.
  DownloadReport StartLoader();
  // Finishes the write a recovery journal of the cartridge in the slot
  // records, with the image from the journal's path when it is still the
  // same, else restoring the kept bytes around the image's place; then the
  // console restarts from the cartridge.
  DownloadReport RecoverCartridge(bool verify = false);
  CableProtocol& protocol() { return protocol_; }
  // Where recovery journals are kept. Without one, a write that must keep
  // bytes of other images is refused.
  void SetStateFolder(StateFolder* folder) { journals_ = folder; }

 private:
  // One FlashWrite from writeAddress: the kept bytes in front, the image,
  // the kept bytes behind, to the end of the last erase block it reaches.
  struct FlashJob {
    std::uint32_t writeAddress = kCartridgeSpace;
    std::uint32_t imageAddress = kCartridgeSpace;
    std::vector<std::uint8_t> head;
    std::span<const std::uint8_t> image;  // cut to the room on the cartridge
    std::vector<std::uint8_t> tail;
    bool earlierCopy = false;
    std::optional<console::FoundJournal> journal;  // finishing the write this journal records
    std::string imagePath;                         // for a new journal
  };
  // What is known of the stream under way, for the message after a failure.
  struct StreamState {
    bool started = false;
    bool toFlash = false;
    std::uint32_t writeAddress = 0;
    std::uint32_t sendBytes = 0;
    std::uint64_t confirmed = 0;  // bytes the console is known to have taken
    std::uint64_t offered = 0;    // bytes handed to the cable, confirmed or not
    std::uint32_t blockSize = 0;
    std::uint32_t capacity = 0;
    bool counted = true;  // false: only the blocks that differed were rewritten
  };

  bool Reset();
  FlashJob JobFromJournal(const console::FoundJournal& found, std::span<const std::uint8_t> image);
  DownloadResult LinkFailure(CableStatus status);
  DownloadResult Rejected(std::string text);
  DownloadResult Refused(std::string text);
  bool Ask(const DownloadRequest& request, DownloadQuestion question, const std::string& text);
  CableStatus ProbeLoader(std::uint32_t timeoutMs, bool& right);
  DownloadResult BeginSession(DownloadReport& report);
  DownloadResult Upload(DownloadReport& report);
  DownloadResult ReadCartridgeVariables(DownloadReport& report);
  DownloadResult ReadImage(const std::string& path, DownloadReport& report);
  DownloadResult ReadIdentity(const CartridgeFacts& cart, console::CartridgeIdentity& identity);
  DownloadResult FindEarlierCopy(std::uint32_t capacity, std::uint32_t& slot);
  DownloadResult FitToRoom(DownloadReport& report, const DownloadRequest& request, std::uint64_t room,
                           std::uint32_t& imageBytes);
  DownloadResult PlanFlash(DownloadReport& report, const DownloadRequest& request,
                           const console::CartridgeIdentity& identity, FlashJob& job);
  DownloadResult WriteFlash(DownloadReport& report, const DownloadRequest& request,
                            const console::CartridgeIdentity& identity, FlashJob& job);
  DownloadResult KeepJournal(DownloadReport& report, const console::CartridgeIdentity& identity, FlashJob& job,
                             std::string& name);
  DownloadResult SendStream(DownloadReport& report, bool toFlash, std::uint32_t firstChunkExtra);
  DownloadResult EndFlash();
  DownloadResult SendRam(DownloadReport& report, const DownloadRequest& request);
  std::span<const std::uint8_t> JournalImage(const console::RecoveryJournal& journal, DownloadReport& report);
  void RefuseOversize(DownloadReport& report, std::uint64_t room);
  std::string StreamSummary() const;
  DownloadReport Finish(DownloadReport report, DownloadResult result, const std::string& path = {});

  CableChannels& channels_;
  Clock& clock_;
  FileSystem& fs_;
  DownloadStatus& status_;
  std::vector<std::uint8_t> loader_;  // a copy: callers may pass a temporary
  SessionLimits limits_;
  CableProtocol protocol_;
  std::unique_ptr<std::uint8_t[]> buffer_;  // the transfer buffer the loader goes through, kTransferBufferBytes
  bool cableOpen_ = false;
  CableStatus lastLinkStatus_ = CableStatus::kOk;
  std::string failureText_;    // the reason of the failures that are not the link's
  bool staleLoader_ = false;   // a loader was marked running but did not answer
  std::vector<std::uint8_t> image_;         // the image file, read whole before the cable is touched
  std::vector<std::uint8_t> journalImage_;  // the image an interrupted write was sending
  std::vector<std::uint8_t> stream_;        // what the current write sends, padded to whole words
  StreamState streamState_;
  std::string journalPath_;  // of the write under way
  bool saveKept_ = false;
  bool recovering_ = false;  // RecoverCartridge, not a download
  StateFolder* journals_ = nullptr;
};

}  // namespace zorbly::cable
