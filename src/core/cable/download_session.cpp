#include "core/cable/download_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/build/image_entries.h"
#include "core/cable/byte_count.h"
#include "core/console/flash_download_tools.h"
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

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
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

// Words nobody read are still queued ahead of every answer. They are
// drained until a short read finds the stream empty; then the sync variable
// must read back what was written to it. Nothing here relies on what the
// cable answers to a variable write, or on what the stray words are.
CableStatus DownloadSession::Realign() {
  CableProtocol quiet(channels_, {.packetMs = limits_.quietMs, .consoleMarginMs = limits_.quietMs});
  std::uint32_t dropped = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    for (;;) {
      std::uint32_t word = 0;
      CableStatus s = quiet.ReadReplyWord(word);
      if (s == CableStatus::kTimedOut) break;
      if (s != CableStatus::kOk) return s;
      if (++dropped > limits_.realignWords) return CableStatus::kFailed;
    }
    if (CableStatus s = protocol_.WriteVariable(CableVariable::kSync, kSyncMarker); s != CableStatus::kOk) return s;
    std::uint32_t value = 0;
    if (CableStatus s = protocol_.ReadVariable(CableVariable::kSync, value); s != CableStatus::kOk) return s;
    // Another word arrived late (a console still sending): drain again.
    if (value != kSyncMarker) continue;
    return protocol_.WriteVariable(CableVariable::kSync, 0);
  }
  return CableStatus::kFailed;
}

// A loader marked running may still be inside a call that a failed transfer
// cut short, taking every word as data. FindSlot with an empty pattern and
// no range answers its start address at once; a stuck loader cannot give
// that word back.
bool DownloadSession::LoaderAnswers() {
  constexpr std::uint32_t kProbeAddress = 0x02000000;
  CableProtocol quick(channels_, {.packetMs = limits_.probeMs, .consoleMarginMs = limits_.probeMs});
  std::uint8_t answer[4];
  if (quick.RemoteCall(protocol::kFindSlot, kProbeAddress, 0, 0, answer) != CableStatus::kOk) return false;
  return GetLittleEndian32(answer) == kProbeAddress;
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

  if (CableStatus s = Realign(); s != CableStatus::kOk) return LinkFailure(s);
  std::uint32_t value = 0;
  if (CableStatus s = protocol_.ReadVariable(CableVariable::kSession, value); s != CableStatus::kOk)
    return LinkFailure(s);
  if (value == kSessionMarker) {
    if (LoaderAnswers()) return DownloadResult::kDone;
    // Its answer may still come; then the stream is out of step again.
    staleLoader_ = true;
    if (CableStatus s = Realign(); s != CableStatus::kOk) return LinkFailure(s);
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

// Rewriting an earlier copy erases its last erase block whole; what lies
// behind the new image there (other images) is read back now and sent after
// the image, as the prefix is sent in front of it.
CableStatus DownloadSession::ReadTail(DownloadReport& report, std::uint32_t capacity) {
  const std::uint32_t blockSize = report.cartridge->blockSize;
  if (!IsPowerOfTwo(blockSize)) return CableStatus::kOk;
  const std::uint64_t end = std::uint64_t{report.writeAddress} + report.sendBytes;
  const std::uint64_t cartEnd = std::uint64_t{kCartridgeSpace} + capacity;
  const std::uint64_t blockEnd = std::min((end + blockSize - 1) & ~std::uint64_t{blockSize - 1}, cartEnd);
  if (blockEnd <= end) return CableStatus::kOk;
  // ReadMemory takes whole words from a word address.
  const std::uint64_t from = end & ~std::uint64_t{3};
  std::vector<std::uint8_t> words((blockEnd - from + 3) & ~std::uint64_t{3});
  for (std::size_t done = 0; done < words.size();) {
    const std::size_t n = std::min<std::size_t>(kChunkBytes, words.size() - done);
    CableStatus s = protocol_.RemoteCall(protocol::kReadMemory, static_cast<std::uint32_t>(from + done),
                                         static_cast<std::uint32_t>(n), 0, {words.data() + done, n});
    if (s != CableStatus::kOk) return s;
    done += n;
  }
  tail_.assign(words.begin() + static_cast<std::ptrdiff_t>(end - from),
               words.begin() + static_cast<std::ptrdiff_t>(blockEnd - from));
  report.tailBytes = static_cast<std::uint32_t>(tail_.size());
  report.sendBytes += report.tailBytes;
  return CableStatus::kOk;
}

// The stream after the prefix: the image's bytes, then the kept tail.
// Chunks stay whole words until the last, so the tail is not shifted.
std::uint32_t DownloadSession::ReadStream(InputFile& file, std::uint8_t* into, std::uint32_t want, bool& failed) {
  std::uint32_t got = 0;
  while (got < want && fileLeft_ > 0) {
    const std::uint32_t ask = static_cast<std::uint32_t>(std::min<std::uint64_t>(want - got, fileLeft_));
    std::optional<std::size_t> read = file.Read({into + got, ask});
    if (!read || *read == 0) {
      failed = true;
      return got;
    }
    got += static_cast<std::uint32_t>(*read);
    fileLeft_ -= *read;
  }
  const std::size_t fromTail = std::min<std::size_t>(want - got, tail_.size() - tailSent_);
  if (fromTail != 0) std::memcpy(into + got, tail_.data() + tailSent_, fromTail);
  tailSent_ += fromTail;
  return got + static_cast<std::uint32_t>(fromTail);
}

// The command line refuses what does not fit, naming the entries it would
// lose.
bool DownloadSession::RefuseOversize(DownloadReport& report, InputFile& file, std::uint64_t room) {
  const std::uint64_t imageRoom = room > report.prefixBytes ? room - report.prefixBytes : 0;
  failureText_ = "The image is " + ByteCount(report.fileBytes) + ", but the " +
                 (report.toFlash ? "cartridge" : "console's work RAM") + " has room for " + ByteCount(imageRoom);
  if (report.toFlash) failureText_ += " from " + Hex(report.writeAddress + report.prefixBytes);
  failureText_ += ".";
  std::vector<std::uint8_t> image(static_cast<std::size_t>(report.fileBytes));
  std::size_t done = 0;
  if (file.SeekTo(0)) {
    while (done < image.size()) {
      std::optional<std::size_t> n = file.Read(std::span(image).subspan(done));
      if (!n || *n == 0) break;
      done += *n;
    }
  }
  if (done == image.size()) {
    std::string lost;
    for (const ImageEntry& entry : FindImageEntries(image)) {
      if (entry.end() <= imageRoom) continue;
      if (!lost.empty()) lost += ", ";
      lost += std::to_string(entry.position) + " \"" + entry.title + "\"";
    }
    if (!lost.empty()) failureText_ += " Entries that do not fit: " + lost + ".";
  }
  failureText_ += " Nothing was written.";
  return false;
}

bool DownloadSession::CheckAfterWrite(DownloadReport& report, const DownloadRequest& request) {
  std::unique_ptr<InputFile> file = fs_.OpenRead(request.imagePath);
  std::vector<std::uint8_t> image(report.imageBytes);
  std::size_t done = 0;
  while (file && done < image.size()) {
    std::optional<std::size_t> n = file->Read(std::span(image).subspan(done));
    if (!n || *n == 0) break;
    done += *n;
  }
  if (done != image.size()) {
    failureText_ = "Could not read the image " + request.imagePath + " again to check the cartridge.";
    return false;
  }
  console::FlashImage target;
  target.start = report.writeAddress + report.prefixBytes;
  target.bytes = image;
  target.blockSize = report.cartridge->blockSize;
  target.capacity = report.cartridge->capacity;
  target.tail = tail_;
  console::FlashCheckReport check;
  const bool ok = console::CheckFlashImage(protocol_, target, request.changedOnly, check, report.notes, failureText_);
  if (request.changedOnly) report.bytesWritten = check.bytesWritten;
  report.flashCheck = check;
  return ok;
}

DownloadReport DownloadSession::DownloadImage(const DownloadRequest& request) {
  const std::string& outputPath = request.imagePath;
  DownloadReport report;
  cableOpen_ = false;
  lastLinkStatus_ = CableStatus::kOk;
  tail_.clear();
  tailSent_ = 0;
  if (loader_.empty() || loader_.size() > kTransferBufferBytes || (loader_.size() + 3) / 4 > kMaxTransferWords)
    return Finish(std::move(report), DownloadResult::kLoaderUnusable);

  // Checked before the cable is touched, so a bad image leaves the console
  // as it was. A FIFO or device would block the open or never end.
  if (fs_.Exists(outputPath) && !fs_.IsRegularFile(outputPath)) {
    failureText_ = outputPath + " is not a regular file; nothing was sent.";
    return Finish(std::move(report), DownloadResult::kImageUnusable);
  }
  std::unique_ptr<InputFile> file = fs_.OpenRead(outputPath);
  std::optional<std::uint64_t> fileBytes = file ? file->Size() : std::nullopt;
  if (!fileBytes) return Finish(std::move(report), DownloadResult::kFileUnreadable, outputPath);
  report.fileBytes = *fileBytes;
  if (report.fileBytes < kMinImageBytes) {
    failureText_ = "The image " + outputPath + " is " + ByteCount(report.fileBytes) +
                   ": a console program starts with a header of 192 bytes. Nothing was sent.";
    return Finish(std::move(report), DownloadResult::kImageUnusable);
  }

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

  fileLeft_ = report.fileBytes;
  bool readFailed = false;
  std::uint32_t chunkBytes = ReadStream(*file, buffer, kChunkBytes, readFailed);
  if (readFailed) return Finish(std::move(report), DownloadResult::kFileReadFailed, outputPath);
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
    if (request.oversize == OversizeImage::kRefuse) {
      RefuseOversize(report, *file, room);
      return Finish(std::move(report), DownloadResult::kImageTooLarge);
    }
    status_.ShowMessage({kTruncatedText, kDownloadCaption, MessageIcon::kNone});
    report.truncated = true;
  }
  report.sendBytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, room));
  report.imageBytes = report.sendBytes - report.prefixBytes;
  const std::uint32_t firstFileBytes = chunkBytes - report.prefixBytes;
  fileLeft_ = report.imageBytes > firstFileBytes ? report.imageBytes - firstFileBytes : 0;
  if (report.earlierCopyFound && !report.truncated) {
    if (CableStatus s = ReadTail(report, capacity); s != CableStatus::kOk)
      return Finish(std::move(report), LinkFailure(s));
    // A short image's first chunk goes on with the tail.
    if (fileLeft_ == 0) chunkBytes += ReadStream(*file, buffer + chunkBytes, report.prefixBytes + kChunkBytes - chunkBytes, readFailed);
  }
  const std::uint32_t sendBytes = report.sendBytes;
  if (status_.CancelRequested()) return Finish(std::move(report), DownloadResult::kCancelled);

  if (report.toFlash) {
    if (!console::KeepFlashSave(protocol_, fs_, outputPath, cart.saveType, report.notes, failureText_))
      return Finish(std::move(report), DownloadResult::kFlashCheckFailed);
  } else {
    if (request.verify) report.notes.push_back("Verify does not apply: the image went to work RAM, not to a flash cartridge.");
    if (request.changedOnly)
      report.notes.push_back("Changed-only does not apply: the image went to work RAM, not to a flash cartridge; it was sent whole.");
  }
  if (report.toFlash && request.changedOnly) return WriteChangedOnly(std::move(report), request);

  status_.ShowProgress();
  status_.SetProgressRange(0, 100);
  const std::uint64_t sendWords = (std::uint64_t{sendBytes} + 3) / 4;
  CableStatus s = report.toFlash ? protocol_.RemoteCall(protocol::kFlashWrite, report.writeAddress - kCartridgeSpace, sendBytes, 0)
                                 : protocol_.RemoteCall(protocol::kRamLoad, sendBytes, 0, 0);
  if (s != CableStatus::kOk) return Finish(std::move(report), LinkFailure(s));
  report.streamStarted = true;

  std::uint64_t wordsSent = 0;
  std::uint32_t prefixInChunk = report.prefixBytes;
  // Flash past the data stays erased; RAM may take zeros.
  const std::uint8_t pad = report.toFlash ? 0xFF : 0x00;
  while (wordsSent < sendWords) {
    if (chunkBytes == 0) {
      if (status_.CancelRequested()) return Finish(std::move(report), DownloadResult::kCancelled);
      std::uint32_t want = std::min(kChunkBytes, sendBytes - report.bytesSent);
      chunkBytes = ReadStream(*file, buffer, want, readFailed);
      if (readFailed || chunkBytes == 0) return Finish(std::move(report), DownloadResult::kFileReadFailed, outputPath);
    }
    // Never more words than announced: the loader would take the rest as
    // the next call.
    chunkBytes = std::min(chunkBytes, sendBytes - report.bytesSent);
    std::memset(buffer + chunkBytes, pad, (4 - chunkBytes % 4) % 4);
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
  if (report.toFlash) report.bytesWritten = report.bytesSent;

  if (report.toFlash && request.verify && !CheckAfterWrite(report, request))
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

// Instead of the stream: the blocks that differ are found by their CRCs and
// rewritten, prefix and tail kept, then the console restarts as after a
// whole write.
DownloadReport DownloadSession::WriteChangedOnly(DownloadReport report, const DownloadRequest& request) {
  status_.ShowProgress();
  status_.SetProgressRange(0, 100);
  report.streamStarted = true;
  if (!CheckAfterWrite(report, request)) return Finish(std::move(report), DownloadResult::kFlashCheckFailed);
  report.bytesSent = report.sendBytes;
  status_.SetProgressPosition(100, Percent(100));
  if (CableStatus s = protocol_.RemoteCall(protocol::kFlashEnd, 0, 0, 0); s != CableStatus::kOk)
    return Finish(std::move(report), LinkFailure(s));
  if (CableStatus s = protocol_.WriteVariable(CableVariable::kSession, 0); s != CableStatus::kOk)
    return Finish(std::move(report), LinkFailure(s));
  status_.RemoveProgress();
  return report;
}

DownloadReport DownloadSession::Finish(DownloadReport report, DownloadResult result, const std::string& path) {
  // A transfer ended by the user's cancel is a cancel, not a silent cable.
  if (result == DownloadResult::kCableNotAnswering && lastLinkStatus_ == CableStatus::kCancelled)
    result = DownloadResult::kCancelled;
  report.result = result;
  report.linkStatus = lastLinkStatus_;
  if (result == DownloadResult::kDone) return report;

  // A loader left running mid-call, or a half-done connect, must not be
  // taken for a live session by the next download.
  // A refused image leaves the loader idle and answering: it may be reused.
  if (cableOpen_ && lastLinkStatus_ != CableStatus::kDisconnected && result != DownloadResult::kImageTooLarge) {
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
      report.message = staleLoader_ ? std::string("The loader left running by an earlier download does not answer.") +
                                          kPowerCycle
                                    : "The console did not answer. Switch the console on while holding START and "
                                      "SELECT, then download again.";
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
      report.message += report.streamStarted ? " after " + ByteCount(report.bytesSent) + " were sent."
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
      report.message = failureText_ + kPowerCycle;  // the session was cleared; the loader is not reused
      break;
    case DownloadResult::kImageUnusable:
    case DownloadResult::kImageTooLarge:
      report.message = failureText_;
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
