#include "tests/faults/fault_sweep.h"

#include <memory>

namespace zorbly::faults {
namespace {

using Kind = sim::TransferFault::Kind;

// Covers every image of the starting cartridges.
constexpr std::uint32_t kExamined = 0x80000;

SweepState StateOf(FaultRig& rig) {
  const std::span<std::uint8_t> save = rig.cable->slot().saveData;
  return {rig.Cartridge(kExamined), Bytes(save.begin(), save.end())};
}

// Bytes that differ, leaving out the cartridge's [skip.first, skip.second).
std::uint64_t Differing(const SweepState& a, const SweepState& b, std::pair<std::size_t, std::size_t> skip = {}) {
  std::uint64_t count = 0;
  auto compare = [&count](const Bytes& x, const Bytes& y, std::pair<std::size_t, std::size_t> out) {
    const std::size_t n = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < n; ++i) count += x[i] != y[i] && (i < out.first || i >= out.second);
    count += std::max(x.size(), y.size()) - n;
  };
  compare(a.cartridge, b.cartridge, skip);
  compare(a.save, b.save, {});
  return count;
}

// splitmix64: the word and bit of each fault, the same for the same seed.
std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kCut: return "cut";
    case Kind::kStall: return "stall";
    case Kind::kFlipBit: return "flipped bit";
    case Kind::kRepeatWord: return "repeated word";
  }
  return "?";
}

SweepOutcome Outcome(const cable::DownloadReport& report) { return {report.ok(), report.message}; }

}  // namespace

SweepTotals& SweepTotals::operator+=(const SweepTotals& other) {
  faults += other.faults;
  falseSuccesses += other.falseSuccesses;
  silentFailures += other.silentFailures;
  bytesLost += other.bytesLost;
  unfinished += other.unfinished;
  transfers += other.transfers;
  return *this;
}

std::vector<SweepOperation> DownloadOperations() {
  struct Cart {
    const char* name;
    std::uint32_t block;
  };
  const Cart carts[] = {{"intel-0017", 0x20000},       // kind 2
                        {"intel-0016-pair", 0x40000},  // kind 3
                        {"page-001c-pair", 0x20000},   // kind 9
                        {"intel-8897", 0x10000}};      // kind 7, a halfword at a time
  const auto image = std::make_shared<const Bytes>(MakeProgram(0x6000, "THE GAME    ZGAM", 40));
  std::vector<SweepOperation> operations;
  for (const Cart& cart : carts) {
    SweepOperation op;
    op.name = std::string("download over an earlier copy on ") + cart.name;
    op.cart = cart.name;
    op.start = LoaderCartridge(cart.block);
    op.run = [image](FaultRig& rig) { return Outcome(rig.Download(*image)); };
    op.finish = [image](FaultRig& rig, std::uint64_t k) {
      // Half the time `cart recover`, where there is a journal to finish.
      if (k % 2 == 1 && !rig.journals.files().empty()) return Outcome(rig.session->RecoverCartridge());
      return Outcome(rig.Download(*image));
    };
    const std::uint32_t at = op.start.copyAt;
    op.replaced = {at, at + image->size()};
    op.expected = [image, at](const SweepState& before) {
      SweepState after = before;
      std::copy(image->begin(), image->end(), after.cartridge.begin() + at);
      return after;
    };
    operations.push_back(std::move(op));
  }
  return operations;
}

SweepTotals Sweep(const SweepOperation& op, const SweepOptions& options, std::ostream& log) {
  SweepTotals totals;
  FaultRig dry(op.cart, op.start);
  const SweepState expected = op.expected(StateOf(dry));
  const SweepOutcome first = op.run(dry);
  if (!first.ok || StateOf(dry) != expected) {
    log << op.name << ": fails without faults: " << first.message << "\n";
    ++totals.unfinished;
    return totals;
  }
  const std::uint64_t transfers = dry.cable->transfers();
  totals.transfers = transfers;
  const std::uint64_t every = std::max<std::uint64_t>(1, options.every);
  for (std::uint64_t k = options.seed % every; k < transfers; k += every) {
    const bool read = dry.log->log[k].kind == 'R';
    for (Kind kind : {Kind::kCut, Kind::kFlipBit, Kind::kRepeatWord, Kind::kStall}) {
      if ((kind == Kind::kFlipBit || kind == Kind::kRepeatWord) && !read) continue;
      const std::uint64_t random = Mix(options.seed * 0x100000001ull + k * 4 + static_cast<std::uint64_t>(kind));
      const sim::TransferFault fault{kind, k, static_cast<std::uint32_t>(random & 0xFFFF),
                                     static_cast<std::uint32_t>((random >> 16) & 31)};
      FaultRig rig(op.cart, op.start);
      rig.cable->SetTransferFault(fault);
      const SweepOutcome out = op.run(rig);
      if (!rig.cable->transferFaultInjected()) continue;
      ++totals.faults;
      const std::string where = op.name + ", " + KindName(kind) + " at transfer " + std::to_string(k) + ": ";
      if (out.ok) {
        if (StateOf(rig) != expected) {
          ++totals.falseSuccesses;
          log << where << "reported success, " << Differing(StateOf(rig), expected) << " bytes wrong\n";
        }
        continue;
      }
      if (out.message.empty()) {
        ++totals.silentFailures;
        log << where << "failed without a message\n";
      }
      rig.NewSession();
      const SweepOutcome done = op.finish(rig, k);
      const SweepState finished = StateOf(rig);
      if (!done.ok || finished != expected) {
        ++totals.unfinished;
        log << where << "could not be finished: " << done.message << "\n";
      }
      if (const std::uint64_t lost = Differing(finished, expected, op.replaced); lost != 0) {
        totals.bytesLost += lost;
        log << where << lost << " bytes lost; the failure said: " << out.message << "\n";
      }
    }
  }
  return totals;
}

std::string SummaryLine(const SweepTotals& totals) {
  return "fault sweep: " + std::to_string(totals.faults) + " faults, " + std::to_string(totals.falseSuccesses) +
         " false successes, " + std::to_string(totals.bytesLost) + " bytes lost";
}

}  // namespace zorbly::faults
