#pragma once
// The boot cable and the console behind it, simulated: the cable's seven
// variables, its boot transfer, and its relay of call, bulk-write and
// bulk-read packets as link words to the program running on a simulated
// console, with all answers in one ordered reply stream. Time is simulated:
// every link word costs what it would at the real link's 2 MHz shift clock,
// chips stay busy as long as their datasheets say, and sleeps advance it.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/cable/cable_channels.h"
#include "core/cable/clock.h"
#include "core/io/file_system.h"
#include "sim/cable/simulated_time.h"
#include "sim/cable/slot_contents.h"
#include "sim/cable/virtual_console.h"

namespace zorbly::sim {

// One fault at one host transfer: every WriteCommand, WriteData and
// ReadReply counts, from 0 over the cable's life.
struct TransferFault {
  enum class Kind {
    kCut,         // the connection is closed there (a relayed transfer gets `word` words through first)
    kStall,       // the cable stops clocking there: the transfer times out (after `word` words of a relayed one)
    kFlipBit,     // a read: bit `bit` of its word `word` arrives flipped
    kRepeatWord,  // a read: its word `word` arrives twice; the words after it come one read later
  };
  Kind kind = Kind::kCut;
  std::uint64_t transfer = 0;
  std::uint32_t word = 0;  // taken modulo the transfer's words
  std::uint32_t bit = 0;
};

struct VirtualConsoleOptions {
  std::string cart = "none";  // "none", "rom", a flash catalogue name, or a kind number 0-9 (first catalogue entry of that kind)
  std::string save = "none";  // "none", a type number 0-7, or sram32k, sram64k, sram128k, flash64k, flash128k, eeprom512, eeprom8k, cartflash
  std::string cartFile;       // empty: nothing persisted; else cartridge space as a raw dump (+ FILE.sav, FILE.slot), loaded if present, saved by Finish
  bool changeCartridge = false;  // the cart file's record names another cartridge or backup memory: those start blank
  // Simulated ms after the cable opens until the console is switched on with
  // START+SELECT; nullopt: never. The virtual user also switches a console
  // that is busy with something else off and on again this long after the
  // host starts asking whether it is ready.
  std::optional<std::uint32_t> readyAfterMs = 0;
  std::string screenshotPath;        // PNG of the started image, written by Finish; empty: none
  std::string bannerScreenshotPath;  // PNG of the screen once the booted loader waits for calls; empty: none
  std::uint64_t startedImageInstructions = 20'000'000;  // how long Finish lets a started image run
  // Where the cart file and the pictures are written (the front end's own
  // file system, which keeps links, owners and modes); null: the standard
  // library's. Must outlive the cable.
  FileSystem* files = nullptr;

  // Fault injection. Word indexes count from 0 over the cable's life.
  std::uint32_t strayWordsAtOpen = 0;             // unread words already in the reply stream when the cable opens
  std::optional<std::uint64_t> dropReplyWord;     // this word from the console never reaches the reply stream
  std::optional<std::uint64_t> flipReplyWord;     // this word from the console arrives with its lowest bit flipped, once
  std::optional<std::uint64_t> stallAtLinkWord;   // the cable stops clocking here: that transfer times out
  std::optional<std::uint64_t> unplugAtLinkWord;  // the cable is unplugged here; Open finds it again
  std::optional<TransferFault> transferFault;
};

class VirtualCable : public cable::CableChannels, public cable::Clock {
 public:
  static constexpr std::uint32_t kStrayWord = 0x57A7B0DEu;
  static constexpr std::uint32_t kStatusConnected = 0x1;
  static constexpr std::uint32_t kStatusBootReady = 0x2;

  // Null with `error` set when the options name something unknown or the cart file is unusable.
  static std::unique_ptr<VirtualCable> Create(const VirtualConsoleOptions& options, std::string& error);
  // One line per catalogue entry for `--cart list`: name, kind, capacity, block size.
  static std::vector<std::string> CartridgeList();

  cable::CableStatus Open() override;
  cable::CableStatus WriteCommand(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override;
  cable::CableStatus WriteData(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override;
  cable::CableStatus ReadReply(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs) override;

  void Sleep(std::uint32_t milliseconds) override;
  std::uint64_t NowMs() override;

  // The host's end went away (a closed connection): what was in flight is
  // lost, and the next Open starts the cable from power-on.
  void Unplug();

  // After the download: runs the started image for a bounded time, writes
  // the screenshot and the cart file. False with error set.
  bool Finish(std::string& error);
  // Writes the cart file now, with what the cartridge holds (after a failed
  // or cancelled download too). True when there is no cart file to keep.
  bool SaveCartridge(std::string& error);
  // True once the host has opened the cable: the console may have changed.
  bool everOpened() const { return everOpened_; }

  // For tests and benchmarks.
  void SetReadyAfter(std::optional<std::uint32_t> ms);
  std::uint32_t variable(int id) const { return variables_[static_cast<std::size_t>(id)]; }
  std::size_t unreadReplyBytes() const { return reply_.size(); }
  SlotContents& slot() { return *slot_; }
  VirtualConsole& console() { return *console_; }
  SimulatedTime& time() { return time_; }
  std::uint64_t linkWordsSent() const { return linkWords_; }
  // Words the console has given back so far (the index of the next one).
  std::uint64_t consoleWordsSent() const { return consoleWords_; }
  // The console's word with this index arrives with its lowest bit flipped.
  void FlipReplyWord(std::uint64_t index) { options_.flipReplyWord = index; }
  // Host transfers so far (the index the next one gets).
  std::uint64_t transfers() const { return transfers_; }
  void SetTransferFault(std::optional<TransferFault> fault) { options_.transferFault = fault; }
  // Whether the transfer fault took effect (a flip or repeat needs a read).
  bool transferFaultInjected() const { return faultInjected_; }

 private:
  explicit VirtualCable(const VirtualConsoleOptions& options);

  enum class Pending { kNone, kBulkWrite, kBootWrite };

  void UpdatePower();
  std::uint32_t StatusBits();
  void Answer(std::uint32_t word);
  // Relays words to the console; when `reply` is set, what it sends back
  // goes to the reply stream.
  cable::CableStatus Relay(std::span<const std::uint32_t> words, bool reply, std::uint32_t timeoutMs);
  cable::CableStatus TimedOut(std::uint32_t timeoutMs);
  // Host time passes with nothing on the link; the console goes on.
  void Pass(std::uint64_t ns);
  // The transfer fault for this transfer, counting it.
  std::optional<TransferFault> FaultHere();
  cable::CableStatus RelayCommand(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs);
  void SaveBanner();

  FileSystem& files() { return *options_.files; }

  std::unique_ptr<FileSystem> ownFiles_;
  VirtualConsoleOptions options_;
  SimulatedTime time_;
  std::unique_ptr<SlotContents> slot_;
  std::unique_ptr<VirtualConsole> console_;
  std::array<std::uint32_t, 7> variables_{};
  std::deque<std::uint8_t> reply_;
  bool open_ = false;
  bool everOpened_ = false;
  bool unplugged_ = false;
  std::optional<std::uint64_t> powerCycleAtNs_;
  Pending pending_ = Pending::kNone;
  std::size_t pendingWords_ = 0;
  std::vector<std::uint32_t> bootWords_;
  bool bootLengthGiven_ = false;
  std::uint32_t bootLengthBytes_ = 0;
  std::uint64_t linkWords_ = 0;
  std::uint64_t consoleWords_ = 0;
  std::uint64_t transfers_ = 0;
  bool faultInjected_ = false;
  std::string deferredError_;
  std::optional<std::uint32_t> savedContents_;  // CRC-32 of what the cart file last got
};

}  // namespace zorbly::sim
