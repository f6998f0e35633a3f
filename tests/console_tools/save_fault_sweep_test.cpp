// Faults swept over every transfer of a save backup, erase and restore on
// the virtual console: a cut, one flipped bit in a reply, a repeated reply
// word and a stall. Each run either succeeds with the save and the files
// exactly right, or fails saying so; after a clean re-run the save is as
// asked and what it held before is in a kept copy. The short sweep (every
// few transfers, fixed offsets) runs in CI; ZORBLY_FULL_SWEEP=1 (see
// scripts/save-fault-sweep.sh) takes every transfer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "console_tools_rig.h"

namespace zorbly::console_tools {
namespace {

using cable::CableStatus;
using Bytes = std::vector<std::uint8_t>;

enum class Fault { kCut, kFlip, kRepeat, kStall };
const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::kCut: return "cut";
    case Fault::kFlip: return "flipped bit";
    case Fault::kRepeat: return "repeated word";
    case Fault::kStall: return "stall";
  }
  return "?";
}

// The cable with one fault at one transfer (commands, data and reads count
// alike). A flip or a repeat due at a write lands on the next read.
class FaultyLink : public cable::CableChannels {
 public:
  explicit FaultyLink(sim::VirtualCable& cable) : cable_(cable) {}

  std::optional<std::uint64_t> at;
  Fault fault = Fault::kCut;
  std::uint32_t seed = 0;
  std::uint64_t transfers = 0;
  bool injected = false;

  CableStatus Open() override { return cable_.Open(); }
  CableStatus WriteCommand(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override {
    if (Due() && Breaks()) return Broken(timeoutMs);
    return cable_.WriteCommand(bytes, timeoutMs);
  }
  CableStatus WriteData(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override {
    if (Due() && Breaks()) {
      // A stalled link has clocked some of the words out.
      if (fault == Fault::kStall && bytes.size() >= 8) (void)cable_.WriteData(bytes.first(bytes.size() / 8 * 4), 0);
      return Broken(timeoutMs);
    }
    return cable_.WriteData(bytes, timeoutMs);
  }
  CableStatus ReadReply(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs) override {
    if (Due() && Breaks()) return Broken(timeoutMs);
    // Words a repeat pushed back come first.
    const std::size_t early = std::min(pending_.size(), bytes.size());
    std::copy_n(pending_.begin(), early, bytes.begin());
    CableStatus status = cable_.ReadReply(bytes.subspan(early), timeoutMs);
    if (status != CableStatus::kOk) return status;
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(early));
    if (armed_ && !bytes.empty()) {
      armed_ = false;
      if (fault == Fault::kFlip) {
        bytes[seed % bytes.size()] ^= static_cast<std::uint8_t>(1u << (seed / 7 % 8));
      } else if (bytes.size() >= 4) {
        const std::size_t words = bytes.size() / 4;
        const std::size_t i = seed % words;
        Bytes out(bytes.begin(), bytes.end());
        pending_.insert(pending_.begin(), out.end() - 4, out.end());
        std::copy(out.begin() + static_cast<std::ptrdiff_t>(i * 4), out.end() - 4,
                  bytes.begin() + static_cast<std::ptrdiff_t>(i * 4 + 4));
      }
    }
    return status;
  }

 private:
  bool Due() {
    const std::uint64_t index = transfers++;
    return at && index == *at && !injected;
  }
  // A cut or a stall breaks this transfer; a flip or a repeat waits for a reply.
  bool Breaks() {
    injected = true;
    if (fault == Fault::kCut || fault == Fault::kStall) return true;
    armed_ = true;
    return false;
  }
  CableStatus Broken(std::uint32_t timeoutMs) {
    if (fault == Fault::kCut) {
      cable_.Unplug();
      return CableStatus::kDisconnected;
    }
    cable_.Sleep(timeoutMs);
    return CableStatus::kTimedOut;
  }

  sim::VirtualCable& cable_;
  std::deque<std::uint8_t> pending_;
  bool armed_ = false;
};

enum class Operation { kBackup, kErase, kRestore };
const char* OperationName(Operation op) {
  return op == Operation::kBackup ? "backup" : op == Operation::kErase ? "erase" : "restore";
}

struct Tally {
  std::uint64_t faults = 0;
  std::uint64_t falseSuccesses = 0;
  std::uint64_t bytesLost = 0;
};

// The cells as a backup file holds them: EEPROM blocks in the order their bits travel.
Bytes AsFile(Bytes cells, const std::string& save) {
  if (save.rfind("eeprom", 0) == 0) {
    for (std::size_t at = 0; at + 8 <= cells.size(); at += 8) std::reverse(cells.begin() + at, cells.begin() + at + 8);
  }
  return cells;
}

std::size_t Differing(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

class Sweep {
 public:
  Sweep(std::string save, Operation op) : save_(std::move(save)), op_(op) {}

  // Transfers of a run without faults.
  std::uint64_t CleanTransfers() {
    Run(std::nullopt, Fault::kCut, 0, nullptr);
    return lastTransfers_;
  }

  // One run with the fault at transfer `at`, judged; false with `why` on a lie or a loss.
  void Run(std::optional<std::uint64_t> at, Fault fault, std::uint32_t seed, Tally* tally) {
    Rig rig(Rig::Options("rom", save_));
    FaultyLink link(*rig.cable);
    link.at = at;
    link.fault = fault;
    link.seed = seed;
    const Bytes original = Noise(rig.cable->slot().saveData.size(), 77);
    std::copy(original.begin(), original.end(), rig.cable->slot().saveData.begin());
    const Bytes wanted = Noise(original.size(), 78);
    rig.fs.SetFile("new.sav", wanted);

    ToolLog log;
    console::ToolReport first = Do(rig, link, log);
    lastTransfers_ = link.transfers;
    if (!tally) {
      EXPECT_TRUE(first.ok()) << first.text;
      return;
    }
    if (!link.injected) return;
    ++tally->faults;
    const std::string where = std::string(OperationName(op_)) + " " + save_ + ": " + FaultName(fault) +
                              " at transfer " + std::to_string(*at) + ": ";
    const Bytes afterFirst = Cells(rig);
    if (first.ok() && !Right(rig, original, wanted, first)) {
      ++tally->falseSuccesses;
      ADD_FAILURE() << where << "succeeded over a wrong save or file: " << first.text;
    }
    // What a failure says was not written must not have been.
    if (!first.ok() && (first.console == console::ConsoleState::kUnchanged) && afterFirst != original) {
      ++tally->falseSuccesses;
      ADD_FAILURE() << where << "said the save was unchanged, but it was changed: " << first.text;
    }
    if (!first.ok() && op_ == Operation::kBackup && rig.fs.Exists("backup.sav")) {
      ++tally->falseSuccesses;
      ADD_FAILURE() << where << "failed but wrote its file: " << first.text;
    }

    // Again, over a clean link, as the message asks (switching the console
    // off and on where it says so): it must now do what was asked. A second
    // try is allowed where the first ends while connecting ("try again"):
    // the virtual cable keeps a half-done boot across an unplug.
    link.at.reset();
    std::vector<std::string> kept;
    console::ToolReport again = first;
    for (int tries = 0; !again.ok() && tries < 2; ++tries) {
      if (again.text.find("switch the console off") != std::string::npos) rig.cable->console().PowerCycle();
      kept.insert(kept.end(), again.filesWritten.begin(), again.filesWritten.end());
      again = Do(rig, link, log);
      if (again.console != console::ConsoleState::kUntouched) break;
    }
    if (!again.ok() || !Right(rig, op_ == Operation::kBackup ? afterFirst : original, wanted, again,
                              op_ != Operation::kBackup)) {
      ADD_FAILURE() << where << "the run after it did not put things right: " << again.text;
    }
    kept.insert(kept.end(), again.filesWritten.begin(), again.filesWritten.end());
    // Nothing the save held is lost: it is still there, or in a kept copy.
    std::size_t lost = Differing(Cells(rig), original);
    for (const std::string& path : kept) {
      if (std::optional<Bytes> bytes = rig.fs.FileBytes(path)) {
        lost = std::min(lost, Differing(*bytes, AsFile(original, save_)));
      }
    }
    if (op_ == Operation::kBackup) lost = Differing(afterFirst, original);
    if (lost != 0) {
      tally->bytesLost += lost;
      ADD_FAILURE() << where << lost << " bytes of the save lost: " << first.text;
    }
  }

 private:
  console::ToolReport Do(Rig& rig, FaultyLink& link, ToolLog& log) {
    app::ConsoleToolService service(link, *rig.cable, rig.fs,
                                    std::span<const std::uint8_t>(ConsoleLoader, ConsoleLoaderSize), log);
    switch (op_) {
      case Operation::kBackup: return service.BackupSave("backup.sav");
      case Operation::kErase: return service.EraseSave({true, "console-save.sav"});
      case Operation::kRestore: return service.RestoreSave("new.sav");
    }
    return {};
  }
  static Bytes Cells(Rig& rig) { return Bytes(rig.cable->slot().saveData.begin(), rig.cable->slot().saveData.end()); }

  // The save and the files as a success promises. `anyKept`: the kept copy
  // may be of a save an earlier run left part-written.
  bool Right(Rig& rig, const Bytes& before, const Bytes& wanted, const console::ToolReport& report,
             bool anyKept = false) {
    const Bytes cells = Cells(rig);
    switch (op_) {
      case Operation::kBackup: return cells == before && rig.fs.FileBytes("backup.sav") == AsFile(before, save_);
      case Operation::kErase:
        return std::all_of(cells.begin(), cells.end(), [](std::uint8_t b) { return b == 0xFF; }) &&
               report.filesWritten.size() == 1 &&
               (anyKept || rig.fs.FileBytes(report.filesWritten[0]) == AsFile(before, save_));
      case Operation::kRestore:
        return cells == AsFile(wanted, save_) && report.filesWritten.size() == 1 &&
               (anyKept || rig.fs.FileBytes(report.filesWritten[0]) == AsFile(before, save_));
    }
    return false;
  }

  std::string save_;
  Operation op_;
  std::uint64_t lastTransfers_ = 0;
};

TEST(SaveFaultSweep, NoFaultEndsInAFalseSuccessOrALostByte) {
  const bool full = std::getenv("ZORBLY_FULL_SWEEP") != nullptr;
  // The short sweep takes every `stride`th transfer from a fixed offset, on
  // the flash save only (its writes go sector by sector).
  const std::uint64_t stride = full ? 1 : 47;
  std::vector<std::string> saves = full ? std::vector<std::string>{"flash64k", "sram32k", "eeprom512"}
                                        : std::vector<std::string>{"flash64k"};
  // ZORBLY_SWEEP_SAVES=a,b picks the saves.
  if (const char* chosen = std::getenv("ZORBLY_SWEEP_SAVES"); chosen && *chosen) {
    saves.clear();
    for (std::string rest = chosen; !rest.empty();) {
      const std::size_t comma = rest.find(',');
      saves.push_back(rest.substr(0, comma));
      rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    }
  }
  Tally tally;
  for (const std::string& save : saves) {
    for (Operation op : {Operation::kBackup, Operation::kErase, Operation::kRestore}) {
      Sweep sweep(save, op);
      const std::uint64_t transfers = sweep.CleanTransfers();
      std::uint32_t seed = 1;
      for (Fault fault : {Fault::kCut, Fault::kFlip, Fault::kRepeat, Fault::kStall}) {
        for (std::uint64_t at = full ? 0 : static_cast<std::uint64_t>(fault) * 3; at < transfers; at += stride) {
          seed = seed * 1103515245u + 12345u;
          sweep.Run(at, fault, seed >> 8, &tally);
        }
      }
    }
  }
  std::printf("fault sweep: %llu faults, %llu false successes, %llu bytes lost\n",
              static_cast<unsigned long long>(tally.faults), static_cast<unsigned long long>(tally.falseSuccesses),
              static_cast<unsigned long long>(tally.bytesLost));
  EXPECT_EQ(tally.falseSuccesses, 0u);
  EXPECT_EQ(tally.bytesLost, 0u);
}

}  // namespace
}  // namespace zorbly::console_tools
