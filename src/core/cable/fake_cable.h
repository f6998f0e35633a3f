#pragma once
// An in-memory cable with a scripted console behind it, for tests. It keeps
// the seven cable variables and one ordered reply stream, decodes every
// packet, and answers remote calls the way the loader's interface says,
// from a cartridge held in memory. Every transfer and sleep is recorded as a
// readable event ("var-read 1", "call FlashWrite 0 1048576 0", "bulk-write
// 8192", "data 8192", "read 4", "sleep 100"), and faults can be injected at
// any transfer. Time is its own: sleeps advance it, nothing else does.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/cable/cable_channels.h"
#include "core/cable/clock.h"

namespace zorbly::cable {

struct FakeConsole {
  std::uint32_t saveType = 0;
  std::uint32_t cartKind = 0;
  std::uint32_t capacity = 0;
  std::uint32_t blockSize = 0;
  // Cartridge space from 0x08000000; reads past its end give 0xFF bytes.
  std::vector<std::uint8_t> cartridge;
  // Status polls answered "not ready" before the console is ready for the
  // boot transfer; nullopt: it never gets ready.
  std::optional<std::uint32_t> readyAfterPolls = 0;
  // Answers FindSlot with this address instead of searching.
  std::optional<std::uint32_t> slotAnswer = std::nullopt;
};

// What the cable answers to a variable write: its value does not matter, so
// the host must not rely on it.
enum class WriteAnswer { kZero, kEcho, kRandom };

class FakeCable : public CableChannels, public Clock {
 public:
  FakeConsole console;
  std::array<std::uint32_t, 7> variables{};
  bool recordEvents = true;
  WriteAnswer writeAnswer = WriteAnswer::kZero;

  // Scripting.
  void QueueReplyWord(std::uint32_t word);  // a stray word ahead of every answer
  void FailOpens(int count) { openFailures_ = count; }
  // The transfer with this index (0-based over commands, data writes and
  // reads) fails with `status`; with `sticky` every later one does too.
  void FailTransfer(std::size_t index, CableStatus status, bool sticky = false);
  void ClearFaults() { failAt_.reset(); }
  // A loader already running with these facts kept in variables 4 to 6.
  void StartLoaderSession();
  // The console was switched off and on: no loader. Words already in the
  // reply stream stay there.
  void PowerCycle();

  // Observations.
  const std::vector<std::string>& events() const { return events_; }
  void ClearEvents() { events_.clear(); }
  const std::vector<std::vector<std::uint8_t>>& commandPackets() const { return packets_; }
  std::size_t transferCount() const { return transfers_; }
  bool loaderRunning() const { return loaderRunning_; }
  std::uint32_t bootLength() const { return bootLength_; }
  const std::vector<std::uint8_t>& bootImage() const { return bootImage_; }
  // Words the console received after RamLoad, and the length RamLoad gave.
  const std::vector<std::uint8_t>& ramImage() const { return ramImage_; }
  std::optional<std::uint32_t> ramStarted() const { return ramStarted_; }
  bool flashEnded() const { return flashEnded_; }
  // Words the running loader was given while it expected a call: they would
  // have been taken as the next call.
  std::size_t unexpectedWords() const { return unexpectedWords_; }
  std::size_t pendingReplyBytes() const { return replies_.size(); }
  // The offset of every FlashWrite call, in order.
  const std::vector<std::uint32_t>& flashWriteOffsets() const { return flashWriteOffsets_; }
  // Flash data bytes that fell past the cartridge's capacity.
  std::size_t flashOverrun() const { return flashOverrun_; }

  CableStatus Open() override;
  CableStatus WriteCommand(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override;
  CableStatus WriteData(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override;
  CableStatus ReadReply(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs) override;
  void Sleep(std::uint32_t milliseconds) override;
  std::uint64_t NowMs() override { return nowMs_; }

 private:
  enum class Expect { kCall, kRamData, kFlashData, kPattern };
  struct Fault {
    std::size_t index;
    CableStatus status;
    bool sticky;
  };

  std::optional<CableStatus> Fault();
  void Record(std::string event);
  void PushReply(std::uint32_t word);
  void Call(std::uint32_t code, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3);
  void ConsoleWords(std::span<const std::uint8_t> bytes);
  std::uint8_t CartByte(std::uint32_t address) const;
  // A flash block erase, as the loader does where a chunk starts on a block.
  void EraseAt(std::uint32_t offset);

  std::vector<std::string> events_;
  std::vector<std::vector<std::uint8_t>> packets_;
  std::deque<std::uint8_t> replies_;
  std::deque<std::uint32_t> loaderOutput_;
  std::optional<struct Fault> failAt_;
  int openFailures_ = 0;
  std::size_t transfers_ = 0;
  std::uint64_t nowMs_ = 0;
  std::uint32_t statusPolls_ = 0;

  // What the data channel expects next.
  enum class Pending { kNone, kBulk, kBoot } pending_ = Pending::kNone;
  std::size_t pendingWords_ = 0;
  int bootWrites_ = 0;
  std::uint32_t bootLength_ = 0;
  std::vector<std::uint8_t> bootImage_;

  bool loaderRunning_ = false;
  Expect expect_ = Expect::kCall;
  std::vector<std::uint32_t> callWords_;
  std::uint64_t dataRemaining_ = 0;  // words
  std::uint32_t dataLength_ = 0;
  std::uint32_t flashOffset_ = 0;
  std::uint32_t slotStart_ = 0, slotRange_ = 0, slotStepLength_ = 0;
  std::vector<std::uint8_t> pattern_;
  std::vector<std::uint8_t> ramImage_;
  std::optional<std::uint32_t> ramStarted_;
  bool flashEnded_ = false;
  std::size_t unexpectedWords_ = 0;
  std::vector<std::uint32_t> flashWriteOffsets_;
  std::size_t flashOverrun_ = 0;
  std::uint32_t flashCallOffset_ = 0;
  std::uint32_t randomState_ = 12345;
};

// The name the fake's events give a function code ("CartInfo"), or its hex.
std::string FunctionName(std::uint32_t code);

}  // namespace zorbly::cable
