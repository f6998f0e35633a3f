#include "core/cable/download_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "remote_protocol.h"

namespace zorbly::cable {
namespace {

using protocol::kSessionMarker;
using protocol::kSyncMarker;

constexpr std::uint32_t kStatusReady = 0x3;
constexpr std::uint32_t kStatusPollMs = 100;
constexpr std::uint32_t kBootLengthPauseMs = 50;
constexpr std::uint32_t kLoaderStartPauseMs = 100;
constexpr std::uint32_t kFirstFlashKind = 2;

bool IsPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Kinds whose first image may be the loader, followed by earlier images.
bool MayHoldEarlierCopies(std::uint32_t cartKind) {
  return cartKind == protocol::kCartIntelSingle || cartKind == protocol::kCartIntelPair ||
         cartKind == protocol::kCartPagePair;
}

std::string Percent(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%3d", value);
  return text;
}

const char* const kPowerCycle =
    " Switch the console off, then on again while holding START and SELECT, and download again.";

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

DownloadResult DownloadSession::Connect() {
  lastLinkStatus_ = CableStatus::kOk;
  if (CableStatus open = channels_.Open(); open != CableStatus::kOk) {
    cableOpen_ = false;
    lastLinkStatus_ = open;
    return DownloadResult::kCableNotFound;
  }
  cableOpen_ = true;

  std::uint32_t value = 0;
  if (CableStatus s = protocol_.ReadVariable(CableVariable::kSession, value); s != CableStatus::kOk)
    return LinkFailure(s);
  if (value == kSessionMarker) return DownloadResult::kDone;

  // Words nobody read are still queued ahead of every answer. Drop words up
  // to the sync variable's answer, then read it once more: only a stream in
  // step answers that at once. (Reading the variable again after every
  // dropped word would queue a fresh answer each time and leave the stream
  // out of step whenever two or more words were stray.)
  if (CableStatus s = protocol_.WriteVariable(CableVariable::kSync, kSyncMarker); s != CableStatus::kOk)
    return LinkFailure(s);
  if (CableStatus s = protocol_.ReadVariable(CableVariable::kSync, value); s != CableStatus::kOk)
    return LinkFailure(s);
  bool strayWords = false;
  std::uint32_t dropped = 0;
  while (value != kSyncMarker) {
    strayWords = true;
    do {
      if (++dropped > limits_.realignWords) return LinkFailure(CableStatus::kFailed);
      if (CableStatus s = protocol_.ReadReplyWord(value); s != CableStatus::kOk) return LinkFailure(s);
    } while (value != kSyncMarker);
    if (CableStatus s = protocol_.ReadVariable(CableVariable::kSync, value); s != CableStatus::kOk)
      return LinkFailure(s);
  }
  if (CableStatus s = protocol_.WriteVariable(CableVariable::kSync, 0); s != CableStatus::kOk) return LinkFailure(s);
  // The first look at the session variable may have read a stray word.
  if (strayWords) {
    if (CableStatus s = protocol_.ReadVariable(CableVariable::kSession, value); s != CableStatus::kOk)
      return LinkFailure(s);
    if (value == kSessionMarker) return DownloadResult::kDone;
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

bool DownloadSession::Upload(DownloadReport& report) {
  std::size_t loaderWords = (loader_.size() + 3) / 4;
  std::uint8_t length[4];
  PutLittleEndian32(length, static_cast<std::uint32_t>(loader_.size()));
  CableStatus s = protocol_.AnnounceBootWrite(1);
  if (s == CableStatus::kOk) {
    clock_.Sleep(kBootLengthPauseMs);
    s = protocol_.WriteBootData(length);
  }
  if (s == CableStatus::kOk) s = protocol_.BootWrite({buffer_.get(), loaderWords * 4});
  if (Failed(s)) return false;
  clock_.Sleep(kLoaderStartPauseMs);
  report.loaderUploaded = true;

  std::uint8_t saveType[4];
  std::uint8_t cart[12];
  s = protocol_.RemoteCall(protocol::kLoaderInfo, 0, 0, 0, saveType);
  if (s == CableStatus::kOk) s = protocol_.RemoteCall(protocol::kCartInfo, 0, 0, 0, cart);
  if (Failed(s)) return false;
  CartridgeFacts facts;
  facts.saveType = GetLittleEndian32(saveType);
  facts.cartKind = GetLittleEndian32(cart);
  facts.capacity = GetLittleEndian32(cart + 4);
  facts.blockSize = GetLittleEndian32(cart + 8);
  report.cartridge = facts;

  const std::pair<CableVariable, std::uint32_t> kept[] = {{CableVariable::kSaveType, *facts.saveType},
                                                         {CableVariable::kCartKind, facts.cartKind},
                                                         {CableVariable::kCapacity, facts.capacity},
                                                         {CableVariable::kBlockSize, facts.blockSize}};
  for (const auto& [id, value] : kept) {
    if (Failed(protocol_.WriteVariable(id, value))) return false;
  }
  return true;
}

bool DownloadSession::ReadCartridgeVariables(DownloadReport& report) {
  CartridgeFacts facts;
  CableStatus s = protocol_.ReadVariable(CableVariable::kCartKind, facts.cartKind);
  if (s == CableStatus::kOk) s = protocol_.ReadVariable(CableVariable::kCapacity, facts.capacity);
  if (s == CableStatus::kOk) s = protocol_.ReadVariable(CableVariable::kBlockSize, facts.blockSize);
  if (Failed(s)) return false;
  report.cartridge = facts;
  return true;
}

// On a cartridge that starts with the loader, an earlier copy of this image
// is written over in place. Its erase block is rewritten whole, so the bytes
// in front of the image are read back and sent first.
CableStatus DownloadSession::FindEarlierCopy(DownloadReport& report, std::uint32_t capacity,
                                             std::uint32_t& chunkBytes) {
  std::uint8_t title[kHeaderTitleBytes];
  CableStatus s = protocol_.RemoteCall(protocol::kReadMemory, kCartridgeSpace + kHeaderTitleOffset,
                                       kHeaderTitleBytes, 0, title);
  if (s != CableStatus::kOk) return s;
  if (std::memcmp(title, kLoaderCartridgeTitle, kHeaderTitleBytes) != 0) return CableStatus::kOk;
  // An image too short to have a header has nothing to look for.
  if (chunkBytes < kHeaderTitleOffset + kHeaderTitleBytes) return CableStatus::kOk;

  s = protocol_.RemoteCall(protocol::kFindSlot, kCartridgeSpace + kHeaderTitleOffset, kSlotSearchRange,
                           kSlotSearchStepAndLength);
  if (s == CableStatus::kOk) s = protocol_.BulkWrite({buffer_.get() + kHeaderTitleOffset, kHeaderTitleBytes});
  std::uint8_t answer[4];
  if (s == CableStatus::kOk) s = protocol_.BulkRead(answer);
  if (s != CableStatus::kOk) return s;

  std::uint32_t slot = GetLittleEndian32(answer);
  if (slot < kCartridgeSpace + kHeaderTitleOffset) return CableStatus::kOk;  // none (0), or nonsense
  std::uint32_t imageStart = slot - kHeaderTitleOffset;
  std::uint32_t offset = imageStart - kCartridgeSpace;
  // Only answers on the search's own steps, inside the cartridge, are taken.
  if (offset % kChunkBytes != 0 || offset >= capacity) return CableStatus::kOk;
  std::uint32_t prefix = IsPowerOfTwo(report.cartridge->blockSize) ? imageStart & (report.cartridge->blockSize - 1) : 0;
  if (prefix > kMaxPrefixBytes) return CableStatus::kOk;

  report.earlierCopyFound = true;
  report.writeAddress = imageStart - prefix;
  report.prefixBytes = prefix;
  if (prefix == 0) return CableStatus::kOk;
  std::memmove(buffer_.get() + prefix, buffer_.get(), chunkBytes);
  chunkBytes += prefix;
  return protocol_.RemoteCall(protocol::kReadMemory, report.writeAddress, prefix, 0, {buffer_.get(), prefix});
}

std::optional<std::uint32_t> DownloadSession::ReadChunk(InputFile& file, std::uint32_t want) {
  std::uint32_t got = 0;
  while (got < want) {
    std::optional<std::size_t> read = file.Read({buffer_.get() + got, want - got});
    if (!read) return std::nullopt;
    if (*read == 0) break;
    got += static_cast<std::uint32_t>(*read);
  }
  return got;
}

// One chunk in one bulk write, unless a long prefix in front of it would
// overflow the 16-bit word count: then the prefix goes first on its own.
CableStatus DownloadSession::SendChunk(std::uint32_t bytes, std::uint32_t prefixBytes) {
  std::uint32_t words = (bytes + 3) / 4;
  if (words <= kMaxTransferWords) return protocol_.BulkWrite({buffer_.get(), words * 4});
  if (CableStatus s = protocol_.BulkWrite({buffer_.get(), prefixBytes}); s != CableStatus::kOk) return s;
  return protocol_.BulkWrite({buffer_.get() + prefixBytes, words * 4 - prefixBytes});
}

DownloadReport DownloadSession::StartLoader() {
  DownloadReport report;
  cableOpen_ = false;
  lastLinkStatus_ = CableStatus::kOk;
  if (loader_.empty() || loader_.size() > kTransferBufferBytes || (loader_.size() + 3) / 4 > kMaxTransferWords)
    return Finish(std::move(report), DownloadResult::kLoaderUnusable);
  status_.ShowWaiting();
  std::memcpy(buffer_.get(), loader_.data(), loader_.size());
  std::memset(buffer_.get() + loader_.size(), 0, (4 - loader_.size() % 4) % 4);
  if (DownloadResult connected = Connect(); connected != DownloadResult::kDone)
    return Finish(std::move(report), connected);
  std::uint32_t session = 0;
  if (CableStatus s = protocol_.ReadVariable(CableVariable::kSession, session); s != CableStatus::kOk)
    return Finish(std::move(report), LinkFailure(s));
  bool facts = session == kSessionMarker ? ReadCartridgeVariables(report) : Upload(report);
  if (!facts) return Finish(std::move(report), DownloadResult::kCableNotAnswering);
  status_.RemoveWaiting();
  return report;
}

DownloadReport DownloadSession::DownloadImage(const std::string& outputPath) {
  DownloadReport report;
  cableOpen_ = false;
  lastLinkStatus_ = CableStatus::kOk;
  if (loader_.empty() || loader_.size() > kTransferBufferBytes || (loader_.size() + 3) / 4 > kMaxTransferWords)
    return Finish(std::move(report), DownloadResult::kLoaderUnusable);

  // Checked before the cable is touched, so an unreadable image leaves the
  // console as it was.
  std::unique_ptr<InputFile> file = fs_.OpenRead(outputPath);
  std::optional<std::uint64_t> fileBytes = file ? file->Size() : std::nullopt;
  if (!fileBytes) return Finish(std::move(report), DownloadResult::kFileUnreadable, outputPath);
  report.fileBytes = *fileBytes;

  status_.ShowWaiting();
  std::uint8_t* buffer = buffer_.get();
  std::memcpy(buffer, loader_.data(), loader_.size());
  std::memset(buffer + loader_.size(), 0, (4 - loader_.size() % 4) % 4);

  if (DownloadResult connected = Connect(); connected != DownloadResult::kDone)
    return Finish(std::move(report), connected);
  std::uint32_t session = 0;
  if (CableStatus s = protocol_.ReadVariable(CableVariable::kSession, session); s != CableStatus::kOk)
    return Finish(std::move(report), LinkFailure(s));
  bool facts = session == kSessionMarker ? ReadCartridgeVariables(report) : Upload(report);
  if (!facts) return Finish(std::move(report), DownloadResult::kCableNotAnswering);
  const CartridgeFacts& cart = *report.cartridge;
  report.toFlash = cart.cartKind >= kFirstFlashKind;
  std::uint32_t capacity = report.toFlash ? cart.capacity : kRamCapacity;

  std::uint32_t firstWant = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunkBytes, report.fileBytes));
  std::optional<std::uint32_t> first = ReadChunk(*file, firstWant);
  if (!first || (firstWant != 0 && *first == 0))
    return Finish(std::move(report), DownloadResult::kFileReadFailed, outputPath);
  std::uint32_t chunkBytes = *first;
  status_.RemoveWaiting();

  if (MayHoldEarlierCopies(cart.cartKind)) {
    if (CableStatus s = FindEarlierCopy(report, capacity, chunkBytes); s != CableStatus::kOk)
      return Finish(std::move(report), LinkFailure(s));
  }

  // Room after the write position, not the whole cartridge: an earlier copy
  // near the end must not be written past it.
  std::uint32_t room = report.toFlash ? capacity - (report.writeAddress - kCartridgeSpace) : capacity;
  std::uint64_t wanted = report.fileBytes + report.prefixBytes;
  if (wanted > room) {
    status_.ShowMessage({kTruncatedText, kDownloadCaption, MessageIcon::kNone});
    report.truncated = true;
  }
  const std::uint32_t sendBytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, room));
  report.sendBytes = sendBytes;
  if (status_.CancelRequested()) return Finish(std::move(report), DownloadResult::kCancelled);

  FlashDownloadExtension* extension = report.toFlash ? extension_ : nullptr;
  if (extension && !extension->BeforeWrite(protocol_, report, extensionMessage_))
    return Finish(std::move(report), DownloadResult::kFlashCheckFailed);

  status_.ShowProgress();
  status_.SetProgressRange(0, 100);
  const std::uint64_t sendWords = extension && extension->WritesImage() ? 0 : (std::uint64_t{sendBytes} + 3) / 4;
  CableStatus s = CableStatus::kOk;
  if (sendWords != 0 || !extension) {
    s = report.toFlash ? protocol_.RemoteCall(protocol::kFlashWrite, report.writeAddress - kCartridgeSpace, sendBytes, 0)
                       : protocol_.RemoteCall(protocol::kRamLoad, sendBytes, 0, 0);
    if (s != CableStatus::kOk) return Finish(std::move(report), LinkFailure(s));
  }
  report.streamStarted = true;

  std::uint64_t wordsSent = 0;
  std::uint32_t prefixInChunk = report.prefixBytes;
  while (wordsSent < sendWords) {
    if (chunkBytes == 0) {
      if (status_.CancelRequested()) return Finish(std::move(report), DownloadResult::kCancelled);
      std::uint32_t want = std::min(kChunkBytes, sendBytes - report.bytesSent);
      std::optional<std::uint32_t> read = ReadChunk(*file, want);
      if (!read || *read == 0) return Finish(std::move(report), DownloadResult::kFileReadFailed, outputPath);
      chunkBytes = *read;
    }
    // Never more words than announced: the loader would take the rest as
    // the next call.
    chunkBytes = std::min(chunkBytes, sendBytes - report.bytesSent);
    std::memset(buffer + chunkBytes, 0, (4 - chunkBytes % 4) % 4);
    if (s = SendChunk(chunkBytes, prefixInChunk); s != CableStatus::kOk)
      return Finish(std::move(report), LinkFailure(s));
    wordsSent += (chunkBytes + 3) / 4;
    report.bytesSent += chunkBytes;
    chunkBytes = 0;
    prefixInChunk = 0;

    status_.ShowProgress();
    int shown = static_cast<int>(std::min<std::uint64_t>(100, (wordsSent + 1) * 100 / sendWords));
    status_.SetProgressPosition(shown, Percent(shown));
    status_.StreamProgress(report.bytesSent, sendBytes);
  }

  if (extension && !extension->AfterWrite(protocol_, report, extensionMessage_))
    return Finish(std::move(report), DownloadResult::kFlashCheckFailed);
  if (report.toFlash) {
    if (s = protocol_.RemoteCall(protocol::kFlashEnd, 0, 0, 0); s != CableStatus::kOk)
      return Finish(std::move(report), LinkFailure(s));
  }
  if (s = protocol_.WriteVariable(CableVariable::kSession, 0); s != CableStatus::kOk)
    return Finish(std::move(report), LinkFailure(s));
  file.reset();
  status_.RemoveProgress();
  return report;
}

DownloadReport DownloadSession::Finish(DownloadReport report, DownloadResult result, const std::string& path) {
  report.result = result;
  report.linkStatus = lastLinkStatus_;
  if (result == DownloadResult::kDone) return report;

  // A loader left running mid-call, or a half-done connect, must not be
  // taken for a live session by the next download.
  if (cableOpen_ && lastLinkStatus_ != CableStatus::kDisconnected) {
    (void)protocol_.WriteVariable(CableVariable::kSession, 0);
  }

  std::string partial;
  if (report.streamStarted && report.bytesSent < report.sendBytes)
    partial = report.toFlash ? " The cartridge holds a partial image." : " The console's work RAM holds a partial image.";
  bool loaderRunning = report.cartridge.has_value();
  MessageIcon icon = MessageIcon::kError;
  switch (result) {
    case DownloadResult::kDone: break;
    case DownloadResult::kCableNotFound: report.message = kCableMissingText; break;
    case DownloadResult::kConsoleNotReady:
      report.message = "The console did not answer. Switch the console on while holding START and SELECT, "
                       "then download again.";
      break;
    case DownloadResult::kCableNotAnswering:
      report.message = "The cable stopped answering (" + std::string(CableStatusName(lastLinkStatus_)) + ").";
      if (report.streamStarted && report.bytesSent >= report.sendBytes) report.message += " The whole image was sent.";
      report.message += partial + " Check the cable." + kPowerCycle;
      break;
    case DownloadResult::kFileUnreadable:
      report.message = "Could not read the image " + path + "; nothing was sent.";
      break;
    case DownloadResult::kFileReadFailed:
      report.message = "Reading the image " + path + " failed";
      report.message += report.streamStarted ? " after " + std::to_string(report.bytesSent) + " bytes were sent."
                                             : "; nothing was sent.";
      report.message += partial + kPowerCycle;
      break;
    case DownloadResult::kCancelled:
      icon = MessageIcon::kWarning;
      report.message = report.streamStarted ? "Download cancelled." : "Download cancelled; nothing was sent.";
      report.message += partial;
      if (loaderRunning) report.message += kPowerCycle;
      break;
    case DownloadResult::kFlashCheckFailed:
      report.message = extensionMessage_ + kPowerCycle;  // the session was cleared; the loader is not reused
      break;
    case DownloadResult::kLoaderUnusable:
      report.message = "The console loader built into this program is unusable; nothing was sent.";
      break;
  }
  status_.ShowMessage({report.message, kDownloadCaption, icon});
  status_.RemoveWaiting();
  status_.RemoveProgress();
  return report;
}

}  // namespace zorbly::cable
