/*
 * Emulates the host's cable in software. Packets the host writes (calls, bulk reads and writes,
 * variable reads and writes, boot uploads) are decoded and relayed as 32-bit link words to a
 * VirtualConsole, and the console's answers queue up as bytes in reply_ for ReadReply. Time moves
 * only on the SimulatedTime clock: sleeps and time-outs run the console for the time they spend.
 * Options inject faults (cuts, stalls, flipped or dropped reply words, stray words, a scheduled
 * power cycle) at chosen transfers or link words. Create builds the slot and loads the cart file,
 * and Finish writes it back.
 */
#include "sim/cable/virtual_cable.h"

#include <algorithm>
#include <utility>

#include "core/common/crc32.h"
#include "core/io/std_file_system.h"
#include "loader/include/remote_protocol.h"
#include "sim/screen_renderer.h"
#include "tools/png/png_file.h"

namespace zorbly::sim {
namespace {

using cable::CableStatus;

// Byte 0 of each packet selects its kind.
constexpr std::uint8_t kCall = 0x00;
constexpr std::uint8_t kBulkRead = 0x01;
constexpr std::uint8_t kBulkWrite = 0x02;
constexpr std::uint8_t kVariable = 0x03;
// The high bit of a variable packet's byte 1 marks a write; the low seven bits hold the id.
constexpr std::uint8_t kVariableWrite = 0x80;
constexpr std::uint8_t kBootSelect = 0x0A;
// Opcode, a word count of 4, and four 32-bit words: 2 + 16 = 18 bytes.
constexpr std::size_t kCallPacket = 18;
constexpr std::size_t kBootPacket = 8;
// The status variable is computed on each read, never stored; the session variable is cleared
// whenever the console stops running.
constexpr int kStatus = 0;
constexpr int kSession = 1;
constexpr std::uint64_t kNsPerMs = 1'000'000;

// Little-endian: bytes 78 56 34 12 give 0x12345678.
std::uint32_t WordAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Empty when written, else what went wrong.
std::string SavePng(FileSystem& fs, Console* console, const std::string& path) {
  const Frame frame = RenderScreen(*console);
  const FileError why = png::WritePngFile(fs, path, Frame::kWidth, Frame::kHeight, frame.rgb);
  return why == FileError::kNone ? std::string() : WithReason("can't write " + path, why);
}

}  // namespace

std::unique_ptr<VirtualCable> VirtualCable::Create(const VirtualConsoleOptions& options, std::string& error) {
  // The constructor is private, hence new rather than make_unique.
  std::unique_ptr<VirtualCable> cable(new VirtualCable(options));
  cable->slot_ = MakeSlot(options.cart, options.save, cable->time_, error);
  if (!cable->slot_) return nullptr;
  // A cart file that could not be written back is refused before anything runs.
  if (!options.cartFile.empty() &&
      (!LoadCartFile(cable->files(), *cable->slot_, options.cartFile, options.changeCartridge, error) ||
                                    !CheckCartFileWritable(cable->files(), *cable->slot_, options.cartFile, error))) {
    return nullptr;
  }
  // The console is made last, over a slot that is already loaded.
  cable->console_ = std::make_unique<VirtualConsole>(*cable->slot_, cable->time_);
  return cable;
}

std::vector<std::string> VirtualCable::CartridgeList() { return CartridgeLines(); }

VirtualCable::VirtualCable(const VirtualConsoleOptions& options) : options_(options) {
  // With no file system given, the cable owns one, and options_.files points into it for the
  // cable's lifetime.
  if (options_.files == nullptr) {
    ownFiles_ = std::make_unique<StdFileSystem>();
    options_.files = ownFiles_.get();
  }
}

void VirtualCable::SetReadyAfter(std::optional<std::uint32_t> ms) {
  options_.readyAfterMs = ms;
  // Any pending power cycle is dropped; a new one is only scheduled for a console that is off and
  // a cable that has been opened.
  powerCycleAtNs_.reset();
  if (ms && console_->state() == VirtualConsole::State::kOff && everOpened_) {
    powerCycleAtNs_ = time_.NowNs() + *ms * kNsPerMs;
  }
}

void VirtualCable::UpdatePower() {
  if (powerCycleAtNs_ && time_.NowNs() >= *powerCycleAtNs_) {
    powerCycleAtNs_.reset();
    console_->PowerCycle();
    // The restarted console no longer runs the booted program, so the session marker is cleared.
    variables_[kSession] = 0;
  }
}

std::uint32_t VirtualCable::StatusBits() {
  UpdatePower();
  const VirtualConsole::State state = console_->state();
  // Once the console is past its boot wait, a restart is scheduled readyAfterMs later; the
  // immediate UpdatePower lets a delay of 0 cycle it within this call.
  if (state != VirtualConsole::State::kOff && state != VirtualConsole::State::kBootWait && !powerCycleAtNs_ &&
      options_.readyAfterMs) {
    // The user sees the waiting window and restarts the console with START+SELECT.
    powerCycleAtNs_ = time_.NowNs() + *options_.readyAfterMs * kNsPerMs;
    UpdatePower();
  }
  // State is read again, since the power cycle above may have changed it.
  switch (console_->state()) {
    case VirtualConsole::State::kOff: return 0;
    case VirtualConsole::State::kBootWait: return kStatusConnected | kStatusBootReady;
    default: return kStatusConnected;
  }
}

CableStatus VirtualCable::Open() {
  if (unplugged_) {
    // Plugged in again: the cable starts from power-on.
    unplugged_ = false;
    variables_ = {};
    bootLengthGiven_ = false;
  }
  if (!everOpened_) {
    everOpened_ = true;
    // Only the first open schedules the ready delay and queues stray words; two stray words, for
    // example, queue kStrayWord and kStrayWord + 1 as 8 bytes.
    if (options_.readyAfterMs) powerCycleAtNs_ = time_.NowNs() + *options_.readyAfterMs * kNsPerMs;
    for (std::uint32_t i = 0; i < options_.strayWordsAtOpen; ++i) Answer(kStrayWord + i);
  }
  open_ = true;
  return CableStatus::kOk;
}

void VirtualCable::Unplug() {
  unplugged_ = true;
  open_ = false;
  pending_ = Pending::kNone;
  bootWords_.clear();
  reply_.clear();
}

void VirtualCable::Answer(std::uint32_t word) {
  // Each word is queued low byte first, matching WordAt.
  for (int b = 0; b < 4; ++b) reply_.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
}

CableStatus VirtualCable::TimedOut(std::uint32_t timeoutMs) {
  // A time-out spends its whole period on the simulated clock, with the console running through
  // it.
  Pass(std::uint64_t{timeoutMs} * kNsPerMs);
  return CableStatus::kTimedOut;
}

void VirtualCable::Pass(std::uint64_t ns) {
  auto runTo = [this](std::uint64_t until) {
    const bool wasRunning = console_->state() == VirtualConsole::State::kRunning;
    console_->RunUntil(until);
    // A console that stopped running during the wait has lost its session.
    if (wasRunning && console_->state() != VirtualConsole::State::kRunning) variables_[kSession] = 0;
    // If RunUntil stops short, as for a console that is off, the clock is moved on directly so it
    // always reaches `until`.
    if (time_.NowNs() < until) time_.Advance(until - time_.NowNs());
  };
  const std::uint64_t until = time_.NowNs() + ns;
  // The user may switch the console off and on within the wait.
  if (powerCycleAtNs_ && *powerCycleAtNs_ < until) {
    runTo(*powerCycleAtNs_);
    UpdatePower();
  }
  runTo(until);
  UpdatePower();
}

std::optional<TransferFault> VirtualCable::FaultHere() {
  // Every WriteCommand, WriteData and ReadReply counts as one transfer, even when refused; a fault
  // fires once and is then cleared.
  const std::uint64_t index = transfers_++;
  if (!options_.transferFault || options_.transferFault->transfer != index) return std::nullopt;
  const TransferFault fault = *options_.transferFault;
  options_.transferFault.reset();
  return fault;
}

CableStatus VirtualCable::Relay(std::span<const std::uint32_t> words, bool reply, std::uint32_t timeoutMs) {
  std::size_t deliver = words.size();
  bool stall = false;
  bool unplug = false;
  const std::uint64_t first = linkWords_;
  if (options_.stallAtLinkWord && *options_.stallAtLinkWord >= first &&
      *options_.stallAtLinkWord < first + words.size()) {
    // Only the words before the stall point are delivered: with first = 100, 4 words and a stall
    // at 102, two go through.
    deliver = static_cast<std::size_t>(*options_.stallAtLinkWord - first);
    options_.stallAtLinkWord.reset();
    stall = true;
  }
  // An unplug inside the delivered words takes precedence over a stall and cuts delivery shorter.
  if (options_.unplugAtLinkWord && *options_.unplugAtLinkWord >= first &&
      *options_.unplugAtLinkWord < first + deliver) {
    deliver = static_cast<std::size_t>(*options_.unplugAtLinkWord - first);
    options_.unplugAtLinkWord.reset();
    unplug = true;
    stall = false;
  }

  std::vector<std::uint32_t> received;
  // Reply words are gathered only when `reply` is set; `taken` can be less than `deliver` when the
  // console stops taking words.
  const std::size_t taken = console_->Exchange(words.first(deliver), reply ? &received : nullptr);
  linkWords_ += taken;
  if (console_->state() != VirtualConsole::State::kRunning) variables_[kSession] = 0;
  for (std::uint32_t word : received) {
    // Flip and drop count console words over the whole run, not within this transfer.
    if (options_.flipReplyWord && *options_.flipReplyWord == consoleWords_) {
      word ^= 1;
      options_.flipReplyWord.reset();
    }
    if (!(options_.dropReplyWord && *options_.dropReplyWord == consoleWords_)) Answer(word);
    ++consoleWords_;
  }

  if (unplug) {
    Unplug();
    return CableStatus::kDisconnected;
  }
  if (stall) return TimedOut(timeoutMs);
  // A bulk read that gets fewer words leaves the host's read to time out.
  if (taken < words.size() && !reply) return TimedOut(timeoutMs);
  return CableStatus::kOk;
}

CableStatus VirtualCable::WriteCommand(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) {
  const std::optional<TransferFault> fault = FaultHere();
  if (unplugged_) return CableStatus::kDisconnected;
  if (!open_) return CableStatus::kFailed;
  if (fault && (fault->kind == TransferFault::Kind::kCut || fault->kind == TransferFault::Kind::kStall)) {
    faultInjected_ = true;
    // Calls and bulk reads are clocked out to the console: the fault falls
    // on one of their words. Other packets never reach the cable.
    const bool relayed = !bytes.empty() && (bytes[0] == kCall || bytes[0] == kBulkRead) && bytes.size() >= 3;
    if (relayed) {
      // A call carries 4 words and a bulk read as many as its count, at least 1 so the modulo
      // never divides by zero; a fault word of 9 on a call falls on 9 % 4 = 1, the second word.
      const std::size_t words = bytes[0] == kCall ? 4 : std::max<std::size_t>(1, bytes[1] | bytes[2] << 8);
      const std::uint64_t at = linkWords_ + fault->word % words;
      (fault->kind == TransferFault::Kind::kCut ? options_.unplugAtLinkWord : options_.stallAtLinkWord) = at;
    } else if (fault->kind == TransferFault::Kind::kCut) {
      Unplug();
      return CableStatus::kDisconnected;
    } else {
      return TimedOut(timeoutMs);
    }
  }
  return RelayCommand(bytes, timeoutMs);
}

CableStatus VirtualCable::RelayCommand(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) {
  UpdatePower();
  // A packet ends whatever data an earlier one still expected.
  pending_ = Pending::kNone;
  bootWords_.clear();
  if (bytes.empty()) return CableStatus::kFailed;
  const std::size_t size = bytes.size();
  switch (bytes[0]) {
    case kCall:
      // Byte 1 must announce exactly 4 words.
      if (size != kCallPacket || bytes[1] != 4) return CableStatus::kFailed;
      {
        const std::uint32_t words[] = {WordAt(bytes, 2), WordAt(bytes, 6), WordAt(bytes, 10), WordAt(bytes, 14)};
        return Relay(words, false, timeoutMs);
      }
    case kBulkRead: {
      if (size != 3) return CableStatus::kFailed;
      // The console ignores what the master sends while it sends.
      const std::vector<std::uint32_t> idle(static_cast<std::size_t>(bytes[1] | bytes[2] << 8), 0);
      return Relay(idle, true, timeoutMs);
    }
    case kBulkWrite:
      if (size == 3) {
        pending_ = Pending::kBulkWrite;
      } else if (size == kBootPacket && bytes[3] == kBootSelect && bytes[4] == 0 && bytes[5] == 0 &&
                 bytes[6] == 0 && bytes[7] == 0) {
        pending_ = Pending::kBootWrite;
      } else {
        return CableStatus::kFailed;
      }
      // This many words must follow in WriteData before the write or boot is complete.
      pendingWords_ = static_cast<std::size_t>(bytes[1] | bytes[2] << 8);
      return CableStatus::kOk;
    case kVariable: {
      const bool write = (bytes[1] & kVariableWrite) != 0;
      const int id = bytes[1] & 0x7F;
      // Ids run from 0 to 6; a read is 2 bytes, and a write is 6 with the value at byte 2.
      if (id > 6 || size != (write ? 6u : 2u)) return CableStatus::kFailed;
      if (!write) {
        Answer(id == kStatus ? StatusBits() : variables_[static_cast<std::size_t>(id)]);
      } else {
        // A write to the status variable is acknowledged with 0 but stores nothing.
        if (id != kStatus) variables_[static_cast<std::size_t>(id)] = WordAt(bytes, 2);
        Answer(0);
      }
      return CableStatus::kOk;
    }
    default: return CableStatus::kFailed;
  }
}

CableStatus VirtualCable::WriteData(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) {
  const std::optional<TransferFault> fault = FaultHere();
  if (unplugged_) return CableStatus::kDisconnected;
  if (!open_) return CableStatus::kFailed;
  if (fault && (fault->kind == TransferFault::Kind::kCut || fault->kind == TransferFault::Kind::kStall)) {
    faultInjected_ = true;
    if (pending_ == Pending::kBulkWrite && bytes.size() >= 4) {
      // The fault falls on one of this write's own words, chosen as fault->word modulo their
      // count.
      const std::uint64_t at = linkWords_ + fault->word % (bytes.size() / 4);
      (fault->kind == TransferFault::Kind::kCut ? options_.unplugAtLinkWord : options_.stallAtLinkWord) = at;
    } else if (fault->kind == TransferFault::Kind::kCut) {
      Unplug();
      return CableStatus::kDisconnected;
    } else {
      // The announced transfer is abandoned, as if it had never been announced.
      pending_ = Pending::kNone;
      bootWords_.clear();
      return TimedOut(timeoutMs);
    }
  }
  // Data nobody announced, or more than announced, is not taken.
  if (pending_ == Pending::kNone || bytes.size() % 4 != 0 || bytes.size() / 4 > pendingWords_) {
    return TimedOut(timeoutMs);
  }
  std::vector<std::uint32_t> words(bytes.size() / 4);
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = WordAt(bytes, i * 4);
  // Data may arrive in several writes; the announced count shrinks with each one.
  pendingWords_ -= words.size();

  if (pending_ == Pending::kBulkWrite) {
    // The bulk write ends with its last announced word, so later data is refused.
    if (pendingWords_ == 0) pending_ = Pending::kNone;
    return Relay(words, false, timeoutMs);
  }

  UpdatePower();
  bootWords_.insert(bootWords_.end(), words.begin(), words.end());
  if (pendingWords_ > 0) return CableStatus::kOk;
  pending_ = Pending::kNone;
  std::vector<std::uint32_t> boot;
  boot.swap(bootWords_);
  bool delivered = false;
  // One word is the length, unless the length given announced a single word
  // (a boot that failed half way starts again with its length).
  if (boot.size() == 1 && !(bootLengthGiven_ && bootLengthBytes_ <= 4)) {
    delivered = console_->BootLength(boot[0]);
    // Only a length the console accepted is remembered.
    bootLengthGiven_ = delivered;
    bootLengthBytes_ = boot[0];
  } else {
    bootLengthGiven_ = false;
    delivered = console_->BootProgram(boot);
    if (delivered) {
      // A booted program marks the session, which the host reads back through variable 1.
      variables_[kSession] = protocol::kSessionMarker;
      SaveBanner();
    }
  }
  // A console that is not waiting for a boot never takes the words.
  return delivered ? CableStatus::kOk : TimedOut(timeoutMs);
}

CableStatus VirtualCable::ReadReply(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs) {
  const std::optional<TransferFault> fault = FaultHere();
  if (unplugged_) return CableStatus::kDisconnected;
  if (!open_) return CableStatus::kFailed;
  if (fault && fault->kind == TransferFault::Kind::kCut) {
    faultInjected_ = true;
    Unplug();
    return CableStatus::kDisconnected;
  }
  if (fault && fault->kind == TransferFault::Kind::kStall) {
    faultInjected_ = true;
    return TimedOut(timeoutMs);
  }
  // Too few queued bytes time out and leave the queue as it was.
  if (reply_.size() < bytes.size()) return TimedOut(timeoutMs);
  for (std::uint8_t& b : bytes) {
    b = reply_.front();
    reply_.pop_front();
  }
  const std::size_t words = bytes.size() / 4;
  if (fault && words > 0) {
    faultInjected_ = true;
    // `at` is the faulted word's byte offset; for a flip, bit 13 selects byte at + 1 and mask 1 <<
    // 5.
    const std::size_t at = fault->word % words * 4;
    if (fault->kind == TransferFault::Kind::kFlipBit) {
      bytes[at + (fault->bit % 32) / 8] ^= static_cast<std::uint8_t>(1u << (fault->bit % 8));
    } else {
      // The word comes again in place of the next one; the read's last word
      // is left for the next read.
      for (std::size_t b = 4; b-- > 0;) reply_.push_front(bytes[bytes.size() - 4 + b]);
      // Words shift one place later from `at`: reading A B C with fault word 0 gives A A B, and C
      // stays queued.
      std::copy_backward(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.end() - 4, bytes.end());
    }
  }
  return CableStatus::kOk;
}

void VirtualCable::Sleep(std::uint32_t milliseconds) { Pass(std::uint64_t{milliseconds} * kNsPerMs); }

// Truncated to whole milliseconds.
std::uint64_t VirtualCable::NowMs() { return time_.NowNs() / kNsPerMs; }

void VirtualCable::SaveBanner() {
  if (options_.bannerScreenshotPath.empty()) return;
  // The error is kept until Finish rather than failing the boot transfer.
  deferredError_ = SavePng(files(), console_->console(), options_.bannerScreenshotPath);
  // One banner picture per run is enough.
  options_.bannerScreenshotPath.clear();
}

bool VirtualCable::Finish(std::string& error) {
  // The cartridge as the download left it is kept before the started image
  // runs: the user may stop the program while it does.
  std::string problem;
  if (!SaveCartridge(problem)) {
    error = problem;
    return false;
  }
  // The started image runs for options_.startedImageInstructions instructions.
  console_->RunStartedImage(options_.startedImageInstructions);
  // The banner's error comes first; the final screenshot is only tried when there is none.
  problem = std::exchange(deferredError_, std::string());
  if (problem.empty() && !options_.screenshotPath.empty() && console_->console() != nullptr)
    problem = SavePng(files(), console_->console(), options_.screenshotPath);
  // The cartridge is kept whatever happened to the pictures.
  std::string cartProblem;
  if (!SaveCartridge(cartProblem)) problem = problem.empty() ? cartProblem : problem + "; " + cartProblem;
  if (problem.empty()) return true;
  error = problem;
  return false;
}

bool VirtualCable::SaveCartridge(std::string& error) {
  if (options_.cartFile.empty()) return true;
  // Written again only when the cartridge changed since the last time.
  const std::uint32_t contents =
      Crc32Update(Crc32(slot_->CartridgeBytes(slot_->capacity)), slot_->saveData);
  if (savedContents_ == contents) return true;
  if (!SaveCartFile(files(), *slot_, options_.cartFile, error)) return false;
  // The CRC is recorded only after a successful save, so a failed save is tried again next time.
  savedContents_ = contents;
  return true;
}

}  // namespace zorbly::sim
