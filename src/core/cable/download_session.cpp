#include "core/cable/download_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/build/image_entries.h"
#include "core/cable/byte_count.h"
#include "core/cable/reply_realign.h"
#include "core/common/crc32.h"
#include "core/console/cartridge_facts_check.h"
#include "core/console/checked_read.h"
#include "core/console/flash_download_tools.h"
#include "core/console/hex_word.h"
#include "core/console/image_step_scan.h"
#include "remote_protocol.h"

namespace zorbly::cable {
namespace {

using protocol::kSessionMarker;

constexpr std::uint32_t kStatusReady = 0x3;
constexpr std::uint32_t kStatusPollMs = 100;
constexpr std::uint32_t kBootLengthPauseMs = 50;
constexpr std::uint32_t kLoaderStartPauseMs = 100;
constexpr std::uint32_t kFirstFlashKind = 2;
// FindSlot with an empty pattern and no range answers its start address at
// once: a call whose answer is known.
constexpr std::uint32_t kProbeAddress = 0x02000000;
// Kept bytes in front of the image go in bulk writes of at most this much.
constexpr std::uint32_t kHeadPieceBytes = 0x20000;
constexpr int kSlotAttempts = 3;
// Twice the cartridge space: anything larger is no image of this tool's.
constexpr std::uint64_t kLargestImageBytes = 0x4000000;

std::string Percent(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%3d", value);
  return text;
}

std::string Hex(std::uint32_t value) { return console::HexWord(value); }

std::uint32_t AlignUp(std::uint64_t value, std::uint32_t block) {
  return static_cast<std::uint32_t>((value + block - 1) / block * block);
}

const char* const kPowerCycleStart = " Switch the console off, then on again while holding START and SELECT, and ";

}  // namespace

DownloadSession::DownloadSession(CableChannels& channels, Clock& clock, FileSystem& fs, DownloadStatus& status,
                                 std::span<const std::uint8_t> loaderImage, SessionLimits limits,
                                 CableTimeouts timeouts)
    : channels_(channels),
      clock_(clock),
      fs_(fs),
      status_(status),
      loader_(loaderImage.begin(), loaderImage.end()),
      limits_(limits),
      protocol_(channels, timeouts),
      buffer_(new std::uint8_t[kTransferBufferBytes]()) {}

DownloadResult DownloadSession::LinkFailure(CableStatus status) {
  lastLinkStatus_ = status;
  return DownloadResult::kCableNotAnswering;
}

DownloadResult DownloadSession::Rejected(std::string text) {
  failureText_ = std::move(text);
  return DownloadResult::kAnswerRejected;
}

DownloadResult DownloadSession::Refused(std::string text) {
  failureText_ = std::move(text);
  return DownloadResult::kRefused;
}

bool DownloadSession::Ask(const DownloadRequest& request, DownloadQuestion question, const std::string& text) {
  if (request.ask) return request.ask(question, text);
  // Finishing the same write only puts back what the user had.
  return question == DownloadQuestion::kFinishInterruptedWrite;
}

// A loader marked running may still be inside a call that a failed transfer
// cut short, taking every word as data; a cable with no console behind it
// may answer anything. Only a loader in its command loop gives the known
// answer.
CableStatus DownloadSession::ProbeLoader(std::uint32_t timeoutMs, bool& right) {
  CableProtocol quick(channels_, {.packetMs = timeoutMs, .consoleMarginMs = timeoutMs});
  std::uint8_t answer[4];
  right = false;
  CableStatus s = quick.RemoteCall(protocol::kFindSlot, kProbeAddress, 0, 0, answer);
  right = s == CableStatus::kOk && GetLittleEndian32(answer) == kProbeAddress;
  return s;
}

DownloadResult DownloadSession::Connect() {
  lastLinkStatus_ = CableStatus::kOk;
  staleLoader_ = false;
  if (CableStatus open = channels_.Open(); open != CableStatus::kOk) {
    cableOpen_ = false;
    lastLinkStatus_ = open;
    return DownloadResult::kCableNotFound;
  }
  cableOpen_ = true;

  const RealignLimits realign{.quietMs = limits_.quietMs, .maxWords = limits_.realignWords};
  if (CableStatus s = RealignReplies(protocol_, realign); s != CableStatus::kOk) return LinkFailure(s);
  std::uint32_t value = 0;
  if (CableStatus s = protocol_.ReadVariable(CableVariable::kSession, value); s != CableStatus::kOk)
    return LinkFailure(s);
  if (value == kSessionMarker) {
    bool right = false;
    if (ProbeLoader(limits_.probeMs, right) == CableStatus::kOk && right) return DownloadResult::kDone;
    // Its answer may still come; then the stream is out of step again.
    staleLoader_ = true;
    if (CableStatus s = RealignReplies(protocol_, realign); s != CableStatus::kOk) return LinkFailure(s);
    if (CableStatus s = protocol_.WriteVariable(CableVariable::kSession, 0); s != CableStatus::kOk)
      return LinkFailure(s);
  }

  std::uint64_t start = clock_.NowMs();
  if (CableStatus s = protocol_.ReadVariable(CableVariable::kStatus, value); s != CableStatus::kOk)
    return LinkFailure(s);
  clock_.Sleep(kStatusPollMs);
  while ((value & kStatusReady) != kStatusReady) {
    if (status_.CancelRequested()) return DownloadResult::kCancelled;
    if (clock_.NowMs() - start >= limits_.consoleWaitMs) return DownloadResult::kConsoleNotReady;
    if (CableStatus s = protocol_.ReadVariable(CableVariable::kStatus, value); s != CableStatus::kOk)
      return LinkFailure(s);
    clock_.Sleep(kStatusPollMs);
  }
  return DownloadResult::kDone;
}

// The facts decide where the image goes and what is erased: an answer no
// loader gives is refused, and CartInfo is asked twice, so that one garbled
// word cannot pass for another cartridge.
DownloadResult DownloadSession::Upload(DownloadReport& report) {
  std::size_t loaderWords = (loader_.size() + 3) / 4;
  std::uint8_t length[4];
  PutLittleEndian32(length, static_cast<std::uint32_t>(loader_.size()));
  CableStatus s = protocol_.AnnounceBootWrite(1);
  if (s == CableStatus::kOk) {
    clock_.Sleep(kBootLengthPauseMs);
    s = protocol_.WriteBootData(length);
  }
  if (s == CableStatus::kOk) s = protocol_.BootWrite({buffer_.get(), loaderWords * 4});
  if (s != CableStatus::kOk) return LinkFailure(s);
  clock_.Sleep(kLoaderStartPauseMs);
  report.loaderUploaded = true;

  std::uint8_t saveType[4];
  std::uint8_t saveAgain[4];
  std::uint8_t cart[12];
  std::uint8_t again[12];
  s = protocol_.RemoteCall(protocol::kLoaderInfo, 0, 0, 0, saveType);
  if (s == CableStatus::kOk) s = protocol_.RemoteCall(protocol::kLoaderInfo, 0, 0, 0, saveAgain);
  if (s == CableStatus::kOk) s = protocol_.RemoteCall(protocol::kCartInfo, 0, 0, 0, cart);
  if (s == CableStatus::kOk) s = protocol_.RemoteCall(protocol::kCartInfo, 0, 0, 0, again);
  if (s != CableStatus::kOk) return LinkFailure(s);
  CartridgeFacts facts;
  facts.saveType = GetLittleEndian32(saveType);
  facts.cartKind = GetLittleEndian32(cart);
  facts.capacity = GetLittleEndian32(cart + 4);
  facts.blockSize = GetLittleEndian32(cart + 8);
  if (std::string problem = console::CheckSaveType(*facts.saveType); !problem.empty())
    return Rejected(problem + " Nothing was written.");
  if (std::string problem = console::CheckCartridgeFacts(facts.cartKind, facts.capacity, facts.blockSize);
      !problem.empty()) {
    return Rejected(problem + " Nothing was written.");
  }
  if (std::memcmp(cart, again, sizeof cart) != 0 || std::memcmp(saveType, saveAgain, sizeof saveType) != 0) {
    return Rejected("The console described the cartridge differently when asked twice; the link garbled an answer. "
                    "Nothing was written.");
  }
  bool right = false;
  if (s = ProbeLoader(protocol_.timeouts().packetMs, right); s != CableStatus::kOk) return LinkFailure(s);
  if (!right) {
    return Rejected("The console loader does not give the answer it must to a test call; the cable or the link is "
                    "not working. Nothing was written.");
  }
  report.cartridge = facts;

  const std::pair<CableVariable, std::uint32_t> kept[] = {{CableVariable::kSaveType, *facts.saveType},
                                                         {CableVariable::kCartKind, facts.cartKind},
                                                         {CableVariable::kCapacity, facts.capacity},
                                                         {CableVariable::kBlockSize, facts.blockSize}};
  for (const auto& [id, value] : kept) {
    if (s = protocol_.WriteVariable(id, value); s != CableStatus::kOk) return LinkFailure(s);
  }
  return DownloadResult::kDone;
}

// The facts an earlier download left in the cable, read twice.
DownloadResult DownloadSession::ReadCartridgeVariables(DownloadReport& report) {
  CartridgeFacts facts[2];
  for (CartridgeFacts& f : facts) {
    CableStatus s = protocol_.ReadVariable(CableVariable::kCartKind, f.cartKind);
    if (s == CableStatus::kOk) s = protocol_.ReadVariable(CableVariable::kCapacity, f.capacity);
    if (s == CableStatus::kOk) s = protocol_.ReadVariable(CableVariable::kBlockSize, f.blockSize);
    if (s != CableStatus::kOk) return LinkFailure(s);
  }
  if (std::string problem = console::CheckCartridgeFacts(facts[0].cartKind, facts[0].capacity, facts[0].blockSize);
      !problem.empty()) {
    return Rejected(problem + " Nothing was written.");
  }
  if (facts[0].cartKind != facts[1].cartKind || facts[0].capacity != facts[1].capacity ||
      facts[0].blockSize != facts[1].blockSize) {
    return Rejected("The cable gave two different cartridge descriptions; the link garbled an answer. Nothing was "
                    "written.");
  }
  report.cartridge = facts[0];
  return DownloadResult::kDone;
}

DownloadResult DownloadSession::BeginSession(DownloadReport& report) {
  status_.ShowWaiting();
  std::memcpy(buffer_.get(), loader_.data(), loader_.size());
  std::memset(buffer_.get() + loader_.size(), 0, (4 - loader_.size() % 4) % 4);
  if (DownloadResult connected = Connect(); connected != DownloadResult::kDone) return connected;
  std::uint32_t session = 0;
  if (CableStatus s = protocol_.ReadVariable(CableVariable::kSession, session); s != CableStatus::kOk)
    return LinkFailure(s);
  return session == kSessionMarker ? ReadCartridgeVariables(report) : Upload(report);
}

DownloadReport DownloadSession::StartLoader() {
  DownloadReport report;
  if (!Reset()) return Finish(std::move(report), DownloadResult::kLoaderUnusable);
  if (DownloadResult r = BeginSession(report); r != DownloadResult::kDone) return Finish(std::move(report), r);
  status_.RemoveWaiting();
  return report;
}

// The whole file before the cable is touched: what is sent is what was
// checked, and a read error never leaves a partial image behind.
DownloadResult DownloadSession::ReadImage(const std::string& path, DownloadReport& report) {
  // A FIFO or device would block the open or never end.
  if (fs_.Exists(path) && !fs_.IsRegularFile(path)) {
    failureText_ = path + " is not a regular file; nothing was sent.";
    return DownloadResult::kImageUnusable;
  }
  std::unique_ptr<InputFile> file = fs_.OpenRead(path);
  std::optional<std::uint64_t> fileBytes = file ? file->Size() : std::nullopt;
  if (!fileBytes) return DownloadResult::kFileUnreadable;
  report.fileBytes = *fileBytes;
  if (report.fileBytes < kMinImageBytes) {
    failureText_ = "The image " + path + " is " + ByteCount(report.fileBytes) +
                   ": a console program starts with a header of 192 bytes. Nothing was sent.";
    return DownloadResult::kImageUnusable;
  }
  if (report.fileBytes > kLargestImageBytes) {
    failureText_ = "The image " + path + " is " + ByteCount(report.fileBytes) +
                   ", far more than any cartridge holds. Nothing was sent.";
    return DownloadResult::kImageUnusable;
  }
  image_.assign(static_cast<std::size_t>(report.fileBytes), 0);
  std::size_t done = 0;
  while (done < image_.size()) {
    std::optional<std::size_t> n = file->Read(std::span(image_).subspan(done));
    if (!n || *n == 0) return DownloadResult::kFileReadFailed;
    done += *n;
  }
  return DownloadResult::kDone;
}

DownloadResult DownloadSession::ReadIdentity(const CartridgeFacts& cart, console::CartridgeIdentity& identity) {
  identity = {cart.cartKind, cart.capacity, cart.blockSize, {}};
  console::LoaderCalls calls(protocol_);
  const console::CheckedReadOutcome read = console::CheckedRead(calls, console::kHeaderTitleAddress, identity.header);
  if (read.link != CableStatus::kOk) return LinkFailure(read.link);
  if (!read.agreed) return Rejected(console::DescribeCheckedRead(read) + " Nothing was written.");
  return DownloadResult::kDone;
}

// The header title of the earlier copy FindSlot names is read back and
// must be the image's; a slot off the search's steps or outside the
// cartridge, or a header that differs, is a garbled answer. "None" counts
// only when the search says so twice.
DownloadResult DownloadSession::FindEarlierCopy(std::uint32_t capacity, std::uint32_t& slot) {
  console::LoaderCalls calls(protocol_);
  const std::span<const std::uint8_t, kHeaderTitleBytes> pattern(image_.data() + kHeaderTitleOffset,
                                                                  kHeaderTitleBytes);
  int none = 0;
  for (int attempt = 0; attempt < kSlotAttempts; ++attempt) {
    if (attempt > 0) {
      if (CableStatus s = RealignReplies(protocol_); s != CableStatus::kOk) return LinkFailure(s);
    }
    CableStatus s = protocol_.RemoteCall(protocol::kFindSlot, kCartridgeSpace + kHeaderTitleOffset, kSlotSearchRange,
                                         kSlotSearchStepAndLength);
    if (s == CableStatus::kOk) s = protocol_.BulkWrite(pattern);
    std::uint8_t answer[4];
    if (s == CableStatus::kOk) s = protocol_.BulkRead(answer);
    if (s != CableStatus::kOk) return LinkFailure(s);
    const std::uint32_t found = GetLittleEndian32(answer);
    const std::uint64_t offset = std::uint64_t{found} - kCartridgeSpace - kHeaderTitleOffset;
    if (found != 0 && (found < kCartridgeSpace + kHeaderTitleOffset || offset % kChunkBytes != 0)) continue;
    // A match past the capacity is in no cartridge's space: none there.
    if (found == 0 || offset >= capacity) {
      if (++none == 2) {
        slot = 0;
        return DownloadResult::kDone;
      }
      continue;
    }
    std::uint8_t title[kHeaderTitleBytes];
    const console::CheckedReadOutcome read = console::CheckedRead(calls, found, title);
    if (read.link != CableStatus::kOk) return LinkFailure(read.link);
    if (read.agreed && std::equal(pattern.begin(), pattern.end(), title)) {
      slot = found;
      return DownloadResult::kDone;
    }
  }
  return Rejected("The console's answers to the search for an earlier copy of the image disagree with the "
                  "cartridge; the link garbled them. Nothing was written.");
}

// The command line refuses what does not fit, naming the entries it would
// lose.
void DownloadSession::RefuseOversize(DownloadReport& report, std::uint64_t room) {
  failureText_ = "The image is " + ByteCount(report.fileBytes) + ", but the " +
                 (report.toFlash ? "cartridge" : "console's work RAM") + " has room for " + ByteCount(room);
  if (report.toFlash) failureText_ += " from " + Hex(report.imageAddress);
  failureText_ += ".";
  std::string lost;
  for (const ImageEntry& entry : FindImageEntries(image_)) {
    if (entry.end() <= room) continue;
    if (!lost.empty()) lost += ", ";
    lost += std::to_string(entry.position) + " \"" + entry.title + "\"";
  }
  if (!lost.empty()) failureText_ += " Entries that do not fit: " + lost + ".";
  failureText_ += " Nothing was written.";
}

DownloadResult DownloadSession::FitToRoom(DownloadReport& report, const DownloadRequest& request, std::uint64_t room,
                                          std::uint32_t& imageBytes) {
  if (report.fileBytes > room) {
    if (request.oversize == OversizeImage::kRefuse) {
      RefuseOversize(report, room);
      return DownloadResult::kImageTooLarge;
    }
    status_.ShowMessage({kTruncatedText, kDownloadCaption, MessageIcon::kNone});
    report.truncated = true;
  }
  imageBytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(report.fileBytes, room));
  report.imageBytes = imageBytes;
  return DownloadResult::kDone;
}

// Where the image goes and what around it is kept. On a cartridge that
// starts with the loader, an earlier copy of the image is written over in
// place and the other bytes of its erase blocks are kept; an image that
// would reach the images behind its copy, or a write from the start over
// the loader, happens only when the user says so.
DownloadResult DownloadSession::PlanFlash(DownloadReport& report, const DownloadRequest& request,
                                          const console::CartridgeIdentity& identity, FlashJob& job) {
  const std::uint32_t capacity = identity.capacity;
  const std::uint32_t blockSize = identity.blockSize;
  const std::uint64_t cartEnd = std::uint64_t{kCartridgeSpace} + capacity;
  job = {};
  job.imagePath = request.imageFullPath.empty() ? request.imagePath : request.imageFullPath;
  const bool loaderCart = std::memcmp(identity.header.data(), kLoaderCartridgeTitle, kHeaderTitleBytes) == 0;
  std::uint32_t slot = 0;
  if (loaderCart) {
    if (DownloadResult r = FindEarlierCopy(capacity, slot); r != DownloadResult::kDone) return r;
  }
  if (slot != 0) {
    job.earlierCopy = true;
    job.imageAddress = slot - kHeaderTitleOffset;
    job.writeAddress = job.imageAddress & ~(blockSize - 1);
  }
  report.earlierCopyFound = job.earlierCopy;
  report.imageAddress = job.imageAddress;
  report.writeAddress = job.writeAddress;

  std::uint32_t imageBytes = 0;
  const std::uint64_t room = cartEnd - job.imageAddress;
  if (DownloadResult r = FitToRoom(report, request, room, imageBytes); r != DownloadResult::kDone) return r;
  job.image = std::span<const std::uint8_t>(image_).first(imageBytes);
  const std::uint32_t imageEnd = job.imageAddress + imageBytes;
  console::LoaderCalls calls(protocol_);

  if (job.earlierCopy) {
    std::vector<console::FoundImage> reached;
    console::CheckedReadOutcome scan = console::FindImagesAtSteps(calls, job.imageAddress + 1, imageEnd, reached);
    if (scan.link != CableStatus::kOk) return LinkFailure(scan.link);
    if (!scan.agreed) return Rejected(console::DescribeCheckedRead(scan) + " Nothing was written.");
    if (!reached.empty()) {
      const std::string what = "The image (" + ByteCount(imageBytes) + ") is longer than the room at its earlier copy (" +
                               Hex(job.imageAddress) + "): written there it would overwrite " +
                               console::NameImages(reached) + ".";
      if (!Ask(request, DownloadQuestion::kOverwriteNextImage, what + " Overwrite it?")) {
        return Refused(what + " Nothing was written.");
      }
    }
    // Rewriting the copy's erase blocks whole: what else they hold is read
    // back, checked, and written with the image.
    const std::uint32_t blockEnd = static_cast<std::uint32_t>(std::min<std::uint64_t>(AlignUp(imageEnd, blockSize), cartEnd));
    job.head.resize(job.imageAddress - job.writeAddress);
    job.tail.resize(blockEnd - imageEnd);
    for (auto [address, bytes] : {std::pair{job.writeAddress, std::span(job.head)}, {imageEnd, std::span(job.tail)}}) {
      const console::CheckedReadOutcome read = console::CheckedRead(calls, address, bytes);
      if (read.link != CableStatus::kOk) return LinkFailure(read.link);
      if (!read.agreed) return Rejected(console::DescribeCheckedRead(read) + " Nothing was written.");
    }
  } else if (loaderCart) {
    const std::uint32_t eraseEnd =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(AlignUp(imageEnd, blockSize), cartEnd));
    std::vector<console::FoundImage> erased;
    console::CheckedReadOutcome scan = console::FindImagesAtSteps(calls, kCartridgeSpace + 1, eraseEnd, erased);
    if (scan.link != CableStatus::kOk) return LinkFailure(scan.link);
    if (!scan.agreed) return Rejected(console::DescribeCheckedRead(scan) + " Nothing was written.");
    const std::string what = "The cartridge starts with the loader but holds no earlier copy of this image: written "
                             "from the cartridge's start, the image would erase " +
                             console::NameImages(erased, "the loader") + ".";
    if (!Ask(request, DownloadQuestion::kReplaceCartridge, what + " Erase them?")) {
      return Refused(what + " Nothing was written.");
    }
  }
  report.prefixBytes = static_cast<std::uint32_t>(job.head.size());
  report.tailBytes = static_cast<std::uint32_t>(job.tail.size());
  return DownloadResult::kDone;
}

// Written and flushed before the first erase of a write over an earlier
// copy: it keeps the bytes the write keeps, which exist nowhere else while
// it runs, and where the image goes, whose header the write may erase.
DownloadResult DownloadSession::KeepJournal(DownloadReport& report, const console::CartridgeIdentity& identity,
                                            FlashJob& job, std::string& name) {
  name.clear();
  if (job.journal) {
    name = job.journal->name;
  } else if (job.earlierCopy || !job.head.empty() || !job.tail.empty()) {
    console::RecoveryJournal journal;
    journal.cartridge = identity;
    journal.writeAddress = job.writeAddress;
    journal.imageAddress = job.imageAddress;
    journal.imageBytes = static_cast<std::uint32_t>(job.image.size());
    journal.head = job.head;
    journal.tail = job.tail;
    journal.imageHeader.assign(job.image.begin(),
                               job.image.begin() + std::min(job.image.size(), console::kJournalImageHeaderBytes));
    journal.imagePath = job.imagePath;
    journal.imageFileBytes = image_.size();
    journal.imageCrc = Crc32(job.image);
    name = console::JournalName(journal);
    if (journals_ == nullptr || journals_->Path().empty()) {
      failureText_ = "The write over the earlier copy keeps " + ByteCount(journal.keptBytes()) +
                     " of other images around it, and there is no folder for the recovery journal that makes an "
                     "interrupted write safe to finish. Nothing was written.";
      return DownloadResult::kJournalUnwritable;
    }
    if (!journals_->Write(name, console::EncodeJournal(journal))) {
      failureText_ = "Could not write the recovery journal " + journals_->PathOf(name) +
                     ", which keeps the bytes of other images around the image safe during the write. Nothing was "
                     "written.";
      return DownloadResult::kJournalUnwritable;
    }
  }
  journalPath_ = name.empty() ? std::string() : journals_->PathOf(name);
  report.journalPath = journalPath_;
  return DownloadResult::kDone;
}

// The stream after FlashWrite or RamLoad: the first chunk is the kept bytes
// in front and 32 KB, every later one 32 KB. Each chunk is confirmed by a
// round trip before the next goes (a cable server takes writes without an
// answer), so a stall shows within one transfer's limit and the progress
// counts only what arrived.
DownloadResult DownloadSession::SendStream(DownloadReport& report, bool toFlash, std::uint32_t firstChunkExtra) {
  const std::uint32_t sendBytes = report.sendBytes;
  const std::uint64_t sendWords = (std::uint64_t{sendBytes} + 3) / 4;
  std::uint64_t wordsSent = 0;
  std::uint32_t chunkStart = 0;
  std::uint32_t extra = firstChunkExtra;
  while (chunkStart < sendBytes) {
    if (chunkStart != 0 && status_.CancelRequested()) return DownloadResult::kCancelled;
    const std::uint32_t chunkEnd = std::min<std::uint32_t>(sendBytes, chunkStart + extra + kChunkBytes);
    // Never more words than announced: the loader would take the rest as
    // the next call.
    for (std::uint32_t at = chunkStart; at < chunkEnd;) {
      const std::uint32_t pieceEnd = at < chunkStart + extra ? std::min(chunkStart + extra, at + kHeadPieceBytes) : chunkEnd;
      const std::uint32_t words = (pieceEnd - at + 3) / 4;
      streamState_.offered = pieceEnd;
      if (CableStatus s = protocol_.BulkWrite({stream_.data() + at, words * 4}); s != CableStatus::kOk)
        return LinkFailure(s);
      at = pieceEnd;
    }
    // After a RAM load's last word the console starts the image: the
    // loader's marker goes.
    std::uint32_t session = 0;
    if (CableStatus s = protocol_.ReadVariable(CableVariable::kSession, session); s != CableStatus::kOk)
      return LinkFailure(s);
    const bool last = chunkEnd == sendBytes;
    if (session != kSessionMarker && !(last && !toFlash)) {
      lastLinkStatus_ = CableStatus::kFailed;
      failureText_ = "The cable reports no loader running any more.";
      return DownloadResult::kCableNotAnswering;
    }
    streamState_.confirmed = chunkEnd;
    wordsSent += (chunkEnd - chunkStart + 3) / 4;
    report.bytesSent = chunkEnd;
    chunkStart = chunkEnd;
    extra = 0;

    status_.ShowProgress();
    int shown = static_cast<int>(std::min<std::uint64_t>(100, (wordsSent + 1) * 100 / sendWords));
    status_.SetProgressPosition(shown, Percent(shown));
    status_.StreamProgress(report.bytesSent, sendBytes);
  }
  return DownloadResult::kDone;
}

DownloadResult DownloadSession::WriteFlash(DownloadReport& report, const DownloadRequest& request,
                                           const console::CartridgeIdentity& identity, FlashJob& job) {
  const CartridgeFacts& cart = *report.cartridge;
  stream_.clear();
  stream_.insert(stream_.end(), job.head.begin(), job.head.end());
  stream_.insert(stream_.end(), job.image.begin(), job.image.end());
  stream_.insert(stream_.end(), job.tail.begin(), job.tail.end());
  const std::uint32_t sendBytes = static_cast<std::uint32_t>(stream_.size());
  // Flash past the data stays erased.
  stream_.resize((stream_.size() + 3) & ~std::size_t{3}, 0xFF);
  report.writeAddress = job.writeAddress;
  report.imageAddress = job.imageAddress;
  report.imageBytes = static_cast<std::uint32_t>(job.image.size());
  report.prefixBytes = static_cast<std::uint32_t>(job.head.size());
  report.tailBytes = static_cast<std::uint32_t>(job.tail.size());
  report.sendBytes = sendBytes;
  report.bytesSent = 0;

  if (!saveKept_) {
    const std::string savePath = request.imagePath.empty() ? job.imagePath : request.imagePath;
    if (!console::KeepFlashSave(protocol_, fs_, savePath, cart.saveType, report.notes, failureText_))
      return DownloadResult::kFlashCheckFailed;
    saveKept_ = true;
  }
  std::string journalName;
  if (DownloadResult r = KeepJournal(report, identity, job, journalName); r != DownloadResult::kDone) return r;
  if (status_.CancelRequested()) return DownloadResult::kCancelled;

  console::FlashImage target;
  target.start = job.writeAddress;
  target.bytes = std::span<const std::uint8_t>(stream_).first(sendBytes);
  target.blockSize = cart.blockSize;
  target.capacity = cart.capacity;
  streamState_ = {.started = false, .toFlash = true, .writeAddress = job.writeAddress, .sendBytes = sendBytes,
                  .blockSize = cart.blockSize, .capacity = cart.capacity};

  status_.ShowProgress();
  status_.SetProgressRange(0, 100);
  if (request.changedOnly && !job.journal) {
    // Only the blocks that differ are rewritten, each whole with what it keeps.
    streamState_.started = report.streamStarted = true;
    streamState_.counted = false;
    streamState_.offered = sendBytes;
    console::LoaderCalls calls(protocol_);
    console::FlashCheckReport check;
    const CableStatus s = console::WriteChangedBlocks(calls, target, check);
    report.flashCheck = check;
    if (s != CableStatus::kOk) return LinkFailure(s);
    if (!check.ok()) {
      failureText_ = console::DescribeCheck(check, true);
      return DownloadResult::kFlashCheckFailed;
    }
    report.notes.push_back(console::DescribeCheck(check, true));
    report.bytesWritten = check.bytesWritten;
    report.bytesSent = sendBytes;
    streamState_.confirmed = sendBytes;
    status_.SetProgressPosition(100, Percent(100));
  } else {
    // Words nobody read must not be taken for the answers of this write.
    if (CableStatus s = RealignReplies(protocol_); s != CableStatus::kOk) return LinkFailure(s);
    if (CableStatus s = protocol_.RemoteCall(protocol::kFlashWrite, job.writeAddress - kCartridgeSpace, sendBytes, 0);
        s != CableStatus::kOk) {
      return LinkFailure(s);
    }
    streamState_.started = report.streamStarted = true;
    if (DownloadResult r = SendStream(report, true, static_cast<std::uint32_t>(job.head.size()));
        r != DownloadResult::kDone) {
      return r;
    }
    report.bytesWritten = sendBytes;
    // The loader answers only once it has programmed the last word.
    bool right = false;
    if (CableStatus s = ProbeLoader(protocol_.timeouts().consoleMarginMs, right); s != CableStatus::kOk)
      return LinkFailure(s);
    if (!right) {
      lastLinkStatus_ = CableStatus::kFailed;
      failureText_ = "The console's answer after the write came back wrong; the link garbled it.";
      return DownloadResult::kCableNotAnswering;
    }
    // A journaled write is checked before its journal goes.
    if (request.verify || !journalName.empty()) {
      console::LoaderCalls calls(protocol_);
      console::FlashCheckReport check;
      const CableStatus s = console::VerifyFlash(calls, target, check);
      report.flashCheck = check;
      if (s != CableStatus::kOk) return LinkFailure(s);
      if (!check.ok()) {
        failureText_ = console::DescribeCheck(check, false);
        return DownloadResult::kFlashCheckFailed;
      }
      if (request.verify) report.notes.push_back(console::DescribeCheck(check, false));
    }
  }
  if (!journalName.empty()) {
    if (!journals_->Remove(journalName)) {
      report.notes.push_back("Could not remove the recovery journal " + journalPath_ +
                             "; the write is done, so delete it.");
    }
    journalPath_.clear();
    report.journalPath.clear();
  }
  streamState_ = {};
  return DownloadResult::kDone;
}

DownloadResult DownloadSession::EndFlash() {
  if (CableStatus s = protocol_.RemoteCall(protocol::kFlashEnd, 0, 0, 0); s != CableStatus::kOk) return LinkFailure(s);
  if (CableStatus s = protocol_.WriteVariable(CableVariable::kSession, 0); s != CableStatus::kOk) return LinkFailure(s);
  status_.RemoveProgress();
  return DownloadResult::kDone;
}

DownloadResult DownloadSession::SendRam(DownloadReport& report, const DownloadRequest& request) {
  std::uint32_t imageBytes = 0;
  if (DownloadResult r = FitToRoom(report, request, kRamCapacity, imageBytes); r != DownloadResult::kDone) return r;
  if (status_.CancelRequested()) return DownloadResult::kCancelled;
  if (request.verify) report.notes.push_back("Verify does not apply: the image went to work RAM, not to a flash cartridge.");
  if (request.changedOnly)
    report.notes.push_back("Changed-only does not apply: the image went to work RAM, not to a flash cartridge; it was sent whole.");
  stream_.assign(image_.begin(), image_.begin() + imageBytes);
  stream_.resize((stream_.size() + 3) & ~std::size_t{3}, 0);
  report.sendBytes = imageBytes;
  streamState_ = {.started = false, .toFlash = false, .sendBytes = imageBytes};

  status_.ShowProgress();
  status_.SetProgressRange(0, 100);
  if (CableStatus s = protocol_.RemoteCall(protocol::kRamLoad, imageBytes, 0, 0); s != CableStatus::kOk)
    return LinkFailure(s);
  streamState_.started = report.streamStarted = true;
  if (DownloadResult r = SendStream(report, false, 0); r != DownloadResult::kDone) return r;
  if (CableStatus s = protocol_.WriteVariable(CableVariable::kSession, 0); s != CableStatus::kOk) return LinkFailure(s);
  streamState_ = {};
  status_.RemoveProgress();
  return DownloadResult::kDone;
}

// The image an interrupted write was sending: the file the journal names,
// if it still holds the same bytes; else only its header, so that the kept
// bytes can be restored and the image's place is found again.
std::span<const std::uint8_t> DownloadSession::JournalImage(const console::RecoveryJournal& journal,
                                                             DownloadReport& report) {
  journalImage_.clear();
  std::unique_ptr<InputFile> file = fs_.Exists(journal.imagePath) && fs_.IsRegularFile(journal.imagePath)
                                        ? fs_.OpenRead(journal.imagePath)
                                        : nullptr;
  std::optional<std::uint64_t> size = file ? file->Size() : std::nullopt;
  if (size && *size == journal.imageFileBytes && *size >= journal.imageBytes) {
    journalImage_.resize(journal.imageBytes);
    std::size_t done = 0;
    while (done < journalImage_.size()) {
      std::optional<std::size_t> n = file->Read(std::span(journalImage_).subspan(done));
      if (!n || *n == 0) break;
      done += *n;
    }
    if (done == journalImage_.size() && Crc32(journalImage_) == journal.imageCrc) return journalImage_;
  }
  journalImage_.assign(journal.imageBytes, 0xFF);
  std::copy(journal.imageHeader.begin(), journal.imageHeader.end(), journalImage_.begin());
  report.notes.push_back("The image " + journal.imagePath +
                         " no longer holds what the interrupted write was sending: the bytes kept around it are "
                         "restored, but its place from " + Hex(journal.imageAddress) + " to " +
                         Hex(journal.imageEnd() - 1) + " holds only its header. Download the image again.");
  return journalImage_;
}

// The write a journal records, with the image it was sending.
DownloadSession::FlashJob DownloadSession::JobFromJournal(const console::FoundJournal& found,
                                                          std::span<const std::uint8_t> image) {
  const console::RecoveryJournal& journal = found.journal;
  FlashJob job;
  job.journal = found;
  job.writeAddress = journal.writeAddress;
  job.imageAddress = journal.imageAddress;
  job.head = journal.head;
  job.tail = journal.tail;
  job.image = image;
  job.earlierCopy = true;
  job.imagePath = journal.imagePath;
  return job;
}

// What one run of the session starts from; false when the loader image
// cannot be uploaded.
bool DownloadSession::Reset() {
  failureText_.clear();
  cableOpen_ = false;
  lastLinkStatus_ = CableStatus::kOk;
  streamState_ = {};
  journalPath_.clear();
  saveKept_ = false;
  return !loader_.empty() && loader_.size() <= kTransferBufferBytes && (loader_.size() + 3) / 4 <= kMaxTransferWords;
}

DownloadReport DownloadSession::DownloadImage(const DownloadRequest& request) {
  const std::string& outputPath = request.imagePath;
  DownloadReport report;
  recovering_ = false;
  if (!Reset()) return Finish(std::move(report), DownloadResult::kLoaderUnusable);
  // Checked before the cable is touched, so a bad image leaves the console
  // as it was.
  if (DownloadResult r = ReadImage(outputPath, report); r != DownloadResult::kDone)
    return Finish(std::move(report), r, outputPath);

  if (DownloadResult r = BeginSession(report); r != DownloadResult::kDone) return Finish(std::move(report), r);
  const CartridgeFacts cart = *report.cartridge;
  report.toFlash = cart.cartKind >= kFirstFlashKind;
  status_.RemoveWaiting();
  if (!report.toFlash) {
    if (DownloadResult r = SendRam(report, request); r != DownloadResult::kDone)
      return Finish(std::move(report), r, outputPath);
    return report;
  }

  console::CartridgeIdentity identity;
  if (DownloadResult r = ReadIdentity(cart, identity); r != DownloadResult::kDone) return Finish(std::move(report), r);
  if (journals_ != nullptr) {
    console::JournalSearch search = console::FindJournalFor(*journals_, identity);
    for (const std::string& name : search.damaged)
      report.notes.push_back("The recovery journal " + journals_->PathOf(name) + " is damaged; it was left alone.");
    if (search.match) {
      const console::RecoveryJournal& journal = search.match->journal;
      const bool same = image_.size() == journal.imageFileBytes && journal.imageBytes <= image_.size() &&
                        Crc32(std::span<const std::uint8_t>(image_).first(journal.imageBytes)) == journal.imageCrc;
      const std::string what = console::DescribeJournal(*search.match, *journals_);
      const bool finish = same ? Ask(request, DownloadQuestion::kFinishInterruptedWrite,
                                     what + " Finish that write now, restoring them?")
                               : Ask(request, DownloadQuestion::kFinishOtherWriteFirst,
                                     what + " Finish that write first, restoring them, then download " + outputPath + "?");
      if (!finish) return Finish(std::move(report), Refused(what + " Nothing was written."));
      FlashJob job = JobFromJournal(
          *search.match,
          same ? std::span<const std::uint8_t>(image_).first(journal.imageBytes) : JournalImage(journal, report));
      if (DownloadResult r = WriteFlash(report, request, journal.cartridge, job); r != DownloadResult::kDone)
        return Finish(std::move(report), r, outputPath);
      report.finishedInterruptedWrite = true;
      report.earlierCopyFound = true;
      if (same) {
        if (DownloadResult r = EndFlash(); r != DownloadResult::kDone) return Finish(std::move(report), r);
        return report;
      }
      report.notes.push_back("The interrupted write of " + journal.imagePath + " was finished first.");
      if (DownloadResult r = ReadIdentity(cart, identity); r != DownloadResult::kDone)
        return Finish(std::move(report), r);
    }
  }
  FlashJob job;
  if (DownloadResult r = PlanFlash(report, request, identity, job); r != DownloadResult::kDone)
    return Finish(std::move(report), r, outputPath);
  if (DownloadResult r = WriteFlash(report, request, identity, job); r != DownloadResult::kDone)
    return Finish(std::move(report), r, outputPath);
  if (DownloadResult r = EndFlash(); r != DownloadResult::kDone) return Finish(std::move(report), r);
  return report;
}

DownloadReport DownloadSession::RecoverCartridge(bool verify) {
  DownloadReport report;
  recovering_ = true;
  if (!Reset()) return Finish(std::move(report), DownloadResult::kLoaderUnusable);
  if (DownloadResult r = BeginSession(report); r != DownloadResult::kDone) return Finish(std::move(report), r);
  const CartridgeFacts cart = *report.cartridge;
  report.toFlash = cart.cartKind >= kFirstFlashKind;
  status_.RemoveWaiting();
  if (!report.toFlash) {
    failureText_ = "No flash cartridge was recognised in the slot, so there is no write to finish. Nothing was written.";
    return Finish(std::move(report), DownloadResult::kNothingToRecover);
  }
  console::CartridgeIdentity identity;
  if (DownloadResult r = ReadIdentity(cart, identity); r != DownloadResult::kDone) return Finish(std::move(report), r);
  console::JournalSearch search;
  if (journals_ != nullptr) search = console::FindJournalFor(*journals_, identity);
  if (!search.match) {
    failureText_ = "There is no recovery journal for the cartridge in the slot";
    if (search.others != 0 && journals_ != nullptr)
      failureText_ += " (" + journals_->Path() + " keeps " + std::to_string(search.others) +
                      (search.others == 1 ? " journal" : " journals") + " of other cartridges)";
    failureText_ += ". Nothing was written.";
    return Finish(std::move(report), DownloadResult::kNothingToRecover);
  }
  const console::RecoveryJournal& journal = search.match->journal;
  FlashJob job = JobFromJournal(*search.match, JournalImage(journal, report));
  report.fileBytes = journal.imageFileBytes;
  report.earlierCopyFound = true;
  DownloadRequest request;
  request.imagePath = journal.imagePath;
  request.verify = verify;
  if (DownloadResult r = WriteFlash(report, request, journal.cartridge, job); r != DownloadResult::kDone)
    return Finish(std::move(report), r);
  report.finishedInterruptedWrite = true;
  if (DownloadResult r = EndFlash(); r != DownloadResult::kDone) return Finish(std::move(report), r);
  return report;
}

// What a failed write left: how much is known to have reached the console,
// which erase blocks may be erased or half-written, and what the journal
// will restore.
std::string DownloadSession::StreamSummary() const {
  const StreamState& s = streamState_;
  if (!s.started) return {};
  std::string text = s.counted ? " " + std::to_string(s.confirmed) + " of " + ByteCount(s.sendBytes) +
                                     " reached the console"
                               : " Only the erase blocks that differed were being rewritten";
  if (!s.toFlash) {
    text += s.confirmed >= s.sendBytes ? "; the whole image was sent." : "; its work RAM holds a partial image.";
    return text;
  }
  text += s.confirmed >= s.sendBytes ? ": the whole image was sent." : ".";
  // The loader erases the next block as soon as the data before it is
  // written, and the link may run ahead of it by what was handed over.
  const std::uint64_t writeEnd = std::uint64_t{s.writeAddress} + s.sendBytes;
  const std::uint64_t reached = std::min<std::uint64_t>(writeEnd, std::uint64_t{s.writeAddress} + s.offered);
  std::uint64_t riskEnd = s.blockSize ? std::uint64_t{AlignUp(reached + 1, s.blockSize)} : writeEnd;
  riskEnd = std::min(riskEnd, std::uint64_t{AlignUp(writeEnd, s.blockSize ? s.blockSize : 1)});
  riskEnd = std::min(riskEnd, std::uint64_t{kCartridgeSpace} + s.capacity);
  text += " The cartridge from " + Hex(s.writeAddress) + " to " + Hex(static_cast<std::uint32_t>(riskEnd - 1)) +
          " may be erased or half-written.";
  if (!journalPath_.empty()) {
    text += " The recovery journal " + journalPath_ +
            " keeps what the write needs, the bytes of other images there included: download the same image again "
            "to finish the write.";
  } else {
    text += " Download the image again to write it whole.";
  }
  return text;
}

DownloadReport DownloadSession::Finish(DownloadReport report, DownloadResult result, const std::string& path) {
  // A transfer ended by the user's cancel is a cancel, not a silent cable.
  if (result == DownloadResult::kCableNotAnswering && lastLinkStatus_ == CableStatus::kCancelled)
    result = DownloadResult::kCancelled;
  report.result = result;
  report.linkStatus = lastLinkStatus_;
  if (result == DownloadResult::kDone) return report;
  report.journalPath = journalPath_;

  // A loader left running mid-call, or a half-done connect, must not be
  // taken for a live session by the next download. A refusal before
  // anything was sent leaves the loader idle and answering: it may be reused.
  const bool idle = result == DownloadResult::kImageTooLarge || result == DownloadResult::kRefused ||
                    result == DownloadResult::kNothingToRecover || result == DownloadResult::kJournalUnwritable;
  if (cableOpen_ && lastLinkStatus_ != CableStatus::kDisconnected && !idle) {
    (void)protocol_.WriteVariable(CableVariable::kSession, 0);
  }

  const std::string summary = StreamSummary();
  const bool loaderRunning = report.cartridge.has_value();
  // A recovery's messages speak of the recovery.
  const std::string again = recovering_ ? "run the recovery again." : "download again.";
  const std::string powerCycle = kPowerCycleStart + again;
  MessageIcon icon = MessageIcon::kError;
  switch (result) {
    case DownloadResult::kDone: break;
    case DownloadResult::kCableNotFound: report.message = kCableMissingText; break;
    case DownloadResult::kConsoleNotReady:
      report.message = staleLoader_ ? std::string("The loader left running by an earlier download does not answer.") +
                                          powerCycle
                                    : "The console did not answer. Switch the console on while holding START and "
                                      "SELECT, then " + again;
      break;
    case DownloadResult::kCableNotAnswering:
      report.message = failureText_.empty() ? "The cable stopped answering (" +
                                                  std::string(CableStatusName(lastLinkStatus_)) + ")."
                                            : failureText_;
      report.message += summary.empty() ? " Nothing was written." : summary;
      report.message += std::string(" Check the cable.") + powerCycle;
      break;
    case DownloadResult::kFileUnreadable:
      report.message = "Could not read the image " + path + "; nothing was sent.";
      break;
    case DownloadResult::kFileReadFailed:
      report.message = "Reading the image " + path + " failed; nothing was sent.";
      break;
    case DownloadResult::kCancelled:
      icon = MessageIcon::kWarning;
      if (recovering_) {
        report.message = summary.empty() ? "Recovery cancelled; nothing was written." : "Recovery cancelled." + summary;
      } else {
        report.message = summary.empty() ? "Download cancelled; nothing was sent." : "Download cancelled." + summary;
      }
      if (loaderRunning) report.message += powerCycle;
      break;
    case DownloadResult::kFlashCheckFailed:
      // The session was cleared; the loader is not reused.
      report.message = failureText_ + (report.streamStarted ? summary : std::string()) + powerCycle;
      break;
    case DownloadResult::kAnswerRejected:
      report.message = failureText_ + powerCycle;
      break;
    case DownloadResult::kImageUnusable:
    case DownloadResult::kImageTooLarge:
    case DownloadResult::kRefused:
    case DownloadResult::kJournalUnwritable:
    case DownloadResult::kNothingToRecover:
      report.message = failureText_;
      break;
    case DownloadResult::kLoaderUnusable:
      report.message = "The console loader built into this program is unusable; nothing was sent.";
      break;
  }
  failureText_.clear();
  status_.ShowMessage({report.message, kDownloadCaption, icon});
  status_.RemoveWaiting();
  status_.RemoveProgress();
  return report;
}

}  // namespace zorbly::cable
