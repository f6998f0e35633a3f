#pragma once
// The fault sweep: a table of console operations over a common fault
// injector. Each operation runs once without faults to learn its transfers;
// then, for every transfer k (or every k-th), it runs again with a cut, one
// flipped bit in the reply, a repeated reply word, and a stall injected at
// transfer k. An operation that reports success must leave the cartridge
// (and save) exactly as meant; one that fails must say so, and once it is
// finished (run again, or the recovery journal's write finished) nothing
// the user had may be lost.

#include <cstdint>
#include <functional>
#include <ostream>
#include <utility>
#include <string>
#include <vector>

#include "tests/faults/fault_rig.h"

namespace zorbly::faults {

// What the cartridge and the backup memory hold.
struct SweepState {
  Bytes cartridge;
  Bytes save;
  bool operator==(const SweepState&) const = default;
};

struct SweepOutcome {
  bool ok = false;
  std::string message;  // what the user was told
};

struct SweepOperation {
  std::string name;
  std::string cart;         // the virtual cartridge, a catalogue name
  StartingCartridge start;  // what it holds first
  // One attempt, in a new session of the program.
  std::function<SweepOutcome(FaultRig&)> run;
  // After a failure: the attempt that finishes the job (run again, or
  // recover); `k` picks one way or the other.
  std::function<SweepOutcome(FaultRig&, std::uint64_t k)> finish;
  // What the rig holds once the operation is done, from what it held first.
  std::function<SweepState(const SweepState& before)> expected;
  // The cartridge bytes the user asked to replace, [first, last); no other
  // byte may ever be lost.
  std::pair<std::size_t, std::size_t> replaced;
};

// The downloads the sweep runs: an image written over its earlier copy on a
// cartridge holding the loader and three images, on cartridges of kinds 2,
// 3 and 9 and one that programs a halfword at a time.
std::vector<SweepOperation> DownloadOperations();

struct SweepOptions {
  std::uint64_t every = 1;  // inject at every this-th transfer
  std::uint32_t seed = 1;   // picks the first transfer and the word and bit of each fault
};

struct SweepTotals {
  std::uint64_t faults = 0;          // faults that took effect
  std::uint64_t falseSuccesses = 0;  // success reported over a wrong cartridge or save
  std::uint64_t silentFailures = 0;  // failures with no message
  std::uint64_t bytesLost = 0;       // bytes the user did not ask to replace, wrong after the finishing attempt
  std::uint64_t unfinished = 0;      // finishing attempts that failed, or ended with the replaced bytes wrong
  std::uint64_t transfers = 0;       // of the operations without faults
  SweepTotals& operator+=(const SweepTotals& other);
};

// Runs the sweep for one operation; a line per problem goes to `log`.
SweepTotals Sweep(const SweepOperation& operation, const SweepOptions& options, std::ostream& log);

// "fault sweep: N faults, 0 false successes, 0 bytes lost"
std::string SummaryLine(const SweepTotals& totals);

}  // namespace zorbly::faults
